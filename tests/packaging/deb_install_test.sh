#!/usr/bin/env bash
# Usage: tests/packaging/deb_install_test.sh DEB [BUILD_DIR]
#
# The Debian package on this machine, system-wide: lintian (no errors, no
# warnings), its control fields, `apt-get install ./DEB`, the installed
# files (checks.sh, prefix /usr), curvelab's menu entry launched as a menu
# does, `appstreamcli search <program>` finding the suite, the whole
# curvelab e2e suite (BUILD_DIR/tests/e2e/curvelab_e2e_test, BUILD_DIR defaults to build/) run
# against /usr/bin/curvelab on private Xvfb servers, `apt-get purge`, and
# then that every file `dpkg -L` listed is gone and dpkg no longer knows the
# package. Writes the e2e screenshots and logs into a temporary folder,
# removed at the end.
#
# It installs and removes a system package, so it runs only on CI (CI=true)
# or as root with NOISE_SYSTEM_INSTALL_TEST=1, and never where noise-demos is
# already installed (that copy is not this test's to remove).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/checks.sh"
package=noise-demos

if [[ "${CI:-}" != true ]] && ! [[ $(id -u) -eq 0 && "${NOISE_SYSTEM_INSTALL_TEST:-}" == 1 ]]; then
    echo "SKIP: deb_install_test.sh installs and purges the system package $package;" \
         "it runs on CI (CI=true) or as root with NOISE_SYSTEM_INSTALL_TEST=1"
    exit 0
fi
[[ $(id -u) -eq 0 ]] || fail "installing a system package needs root"
deb="$(realpath "${1:?usage: deb_install_test.sh DEB [BUILD_DIR]}")"
build="$(realpath "${2:-$here/../../build}")"
driver="$build/tests/e2e/curvelab_e2e_test"
[[ -f "$deb" ]] || fail "no package $deb"
[[ -x "$driver" ]] || fail "no e2e driver $driver (build the tests first: tools/test.sh)"
if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^[ih]'; then
    fail "$package is already installed here; remove it first (this test does not remove a copy it did not install)"
fi

tmp="$(mktemp -d)"
installed=0
cleanup() {
    if ((installed)); then apt-get purge -y -q -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

echo "== lintian $(basename "$deb")"
lintian --display-info --pedantic --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

echo "== control fields"
version="$(dpkg-deb -f "$deb" Version)"
[[ "$(basename "$deb")" == "${package}_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "$(basename "$deb") is not named ${package}_${version}_<arch>.deb"
[[ "$(dpkg-deb -f "$deb" Package)" == "$package" ]] || fail "the package is not called $package"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for needed in fonts-liberation libc6 libsdl2-2.0-0 libcairo2; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends does not name $needed"
done

echo "== apt-get install $deb"
installed=1
apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "apt-get install failed"; }
[[ "$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$package")" == "ii $version" ]] ||
    fail "dpkg does not list $package $version as installed"
dpkg-query -L "$package" | grep -v '^/\.$' >"$tmp/files"
echo "$(wc -l <"$tmp/files") paths installed"
check_installed_tree /usr "$version"
check_entry_launches /usr/share/applications/curvelab.desktop /usr/bin/curvelab
# Software centres find the suite by a program's name (AppStream reads the
# system's /usr/share/metainfo; a fresh cache of the test's own, so the
# system's is neither used nor changed).
for p in "${programs[@]}"; do
    appstreamcli search "$p" --no-cache --cachepath "$tmp/appstream-cache" >"$tmp/search.txt" 2>&1 || true
    grep -qx "Identifier: $metainfo_id \[desktop-application\]" "$tmp/search.txt" ||
        { cat "$tmp/search.txt"; fail "appstreamcli search $p does not find $metainfo_id"; }
done
echo "appstreamcli search finds $metainfo_id by each program's name"
for p in "${programs[@]}"; do
    grep -qx "/usr/bin/$p" "$tmp/files" || fail "dpkg -L does not list /usr/bin/$p"
done

echo "== the curvelab e2e suite against /usr/bin/curvelab"
if ! (cd "$tmp" && NOISE_CURVELAB=/usr/bin/curvelab "$driver" >"$tmp/e2e.log" 2>&1); then
    cat "$tmp/e2e.log"
    fail "the installed curvelab fails the e2e suite"
fi
grep -E '^\[  PASSED  \]|^\[==========\] .* ran' "$tmp/e2e.log"

echo "== apt-get purge $package"
# Each path's kind before the purge: files must go; folders must go unless
# another package still owns them (/usr/bin, /usr/share/icons/hicolor, ...)
# or they hold files of others (an icon cache, say).
while read -r path; do
    if [[ -d "$path" && ! -L "$path" ]]; then echo "d $path"; else echo "f $path"; fi
done <"$tmp/files" >"$tmp/kinds"
apt-get purge -y -q -o DPkg::Lock::Timeout=600 "$package" >"$tmp/purge.log" 2>&1 ||
    { cat "$tmp/purge.log"; fail "apt-get purge failed"; }
installed=0
status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
[[ -z "$status" || "$status" == "un " ]] || fail "dpkg still knows $package after the purge (status '$status')"
left=0
files=0
while read -r kind path; do
    if [[ "$kind" == f ]]; then
        files=$((files + 1))
        if [[ -e "$path" || -L "$path" ]]; then echo "left behind: $path" >&2; left=$((left + 1)); fi
    elif [[ -d "$path" && -z "$(ls -A "$path")" ]] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        echo "left behind, an empty folder owned by no package: $path/" >&2
        left=$((left + 1))
    fi
done <"$tmp/kinds"
((left == 0)) || fail "$left paths of $package are left after the purge"
finish "$package $version installed, checked, ran the curvelab e2e suite, purged; all $files files gone"

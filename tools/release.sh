#!/usr/bin/env bash
# Makes a release: every download of the checked-out commit, in one go.
#   tools/release.sh                 all downloads into dist/
#   tools/release.sh --dist DIR      into DIR instead
#   tools/release.sh deb windows web only these (any of them); the others
#                                    already in the folder are kept
# Writes into the folder (version from CMakeLists.txt's project()):
#   noise-demos_<version>_amd64.deb          Linux: the Debian package (CPack DEB)
#   noise-demos-<version>-win32.zip          Windows: the programs, README.txt, LICENSE
#   noise-demos-<version>-win32-setup.exe    Windows: the installer (NSIS)
#   noise-demos-<version>-web.zip            the static site with its README.txt
#   RELEASE-NOTES.md                         the version's entry of CHANGELOG.md and the commit
#   SHA256SUMS                               the sums of all of the above
# It only orchestrates: what goes into each download and how is the
# builds' own (CMake install rules and CPack, packaging/). The builds go to
# build-release/{linux,windows,web} (NOISE_RELEASE_BUILD_DIR moves them).
# The downloads are reproducible: SOURCE_DATE_EPOCH is the commit's time
# (git log -1 --format=%ct) unless set, so two runs from the same commit
# give the same bytes (tests/packaging/reproducible_test.sh shows it).
# Installs missing Debian packages (root or sudo). Warnings are errors when
# CI is set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

dist="$ROOT/dist"
parts=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --dist) shift; dist="${1:?--dist needs a folder}" ;;
        --dist=*) dist="${1#--dist=}" ;;
        deb|windows|web) parts+=("$1") ;;
        *) sed -n '2,6s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
    shift
done
[[ ${#parts[@]} -eq 0 ]] && parts=(deb windows web)
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
builds="${NOISE_RELEASE_BUILD_DIR:-$ROOT/build-release}"
[[ $builds == /* ]] || builds="$ROOT/$builds"

version="$(sed -n 's/^project(noisedemos VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[[ -n $version ]] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
commit="$(git rev-parse HEAD)"
built_from="commit $commit"
if ! git diff --quiet HEAD 2>/dev/null; then
    echo "note: the checkout has changes that are not committed; this release is not the commit's" >&2
    built_from="$built_from with changes that are not committed"
fi

deb="noise-demos_${version}_amd64.deb"
win_zip="noise-demos-$version-win32.zip"
win_setup="noise-demos-$version-win32-setup.exe"
web_zip="noise-demos-$version-web.zip"

install_missing_packages
options=(-DCMAKE_BUILD_TYPE=Release -DNOISE_BUILD_TESTS=OFF -DNOISE_BUILD_BENCH=OFF -DNOISE_DIST_DIR="$dist")
[[ -n "${CI:-}" ]] && options+=(-DNOISE_WERROR=ON)

build_deb() {
    local build="$builds/linux"
    rm -f "$dist/$deb"
    cmake -S "$ROOT" -B "$build" "${options[@]}" >/dev/null
    cmake --build "$build" -j "$(jobs)"
    (cd "$build" && cpack -G DEB)
    cp "$build/$deb" "$dist/$deb"
}

build_windows() {
    local build="$builds/windows"
    rm -f "$dist/$win_zip" "$dist/$win_setup"
    cmake -S "$ROOT" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" "${options[@]}" >/dev/null
    cmake --build "$build" -j "$(jobs)" --target windows-downloads
}

build_web() {
    local build="$builds/web"
    rm -f "$dist/$web_zip"
    WEB_BUILD_DIR="$build" "$ROOT/tools/web.sh" --build-only
    emcmake cmake -S "$ROOT" -B "$build" -DNOISE_DIST_DIR="$dist" >/dev/null
    cmake --build "$build" --target web-download
}

for part in "${parts[@]}"; do
    echo "== $part"
    "build_$part"
done

# The release notes: the version's entry of the changelog, from its heading
# to the next one of the same level.
{
    echo "# Noise demos $version"
    echo
    awk -v heading="## [$version]" '
        index($0, heading) == 1 { inside = 1; sub(/^## \[[^]]*\] *-? */, ""); print "Released " $0 "."; next }
        inside && /^## / { exit }
        inside { sub(/^###/, "##"); print }
    ' CHANGELOG.md
    echo
    echo "Built from $built_from."
} >"$dist/RELEASE-NOTES.md"

artefacts=()
for file in "$deb" "$win_zip" "$win_setup" "$web_zip" RELEASE-NOTES.md; do
    [[ -f $dist/$file ]] && artefacts+=("$file")
done
(cd "$dist" && sha256sum "${artefacts[@]}" >SHA256SUMS)
echo "== $dist"
(cd "$dist" && ls -l "${artefacts[@]}" SHA256SUMS && cat SHA256SUMS)

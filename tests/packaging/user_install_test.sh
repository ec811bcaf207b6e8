#!/usr/bin/env bash
# Usage: tests/packaging/user_install_test.sh BUILD_DIR VERSION
#
# A user's own install without root: `cmake --install BUILD_DIR --prefix
# $HOME/.local` with HOME a fresh temporary folder. Checks that the programs,
# menu entries (Exec= the installed program), icons of every size,
# AppStream entry, manual pages and Debian documents land where the desktop
# menus and man look ($XDG_DATA_HOME defaults to ~/.local/share), that
# desktop-file-validate and `appstreamcli validate --no-net` accept them,
# that the Debian changelog parses and names VERSION, and that the installed
# curvelab draws its first frames (the e2e picture check). Writes only into
# a temporary folder, removed at the end. Run by ctest (label packaging).
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/checks.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home"
prefix="$HOME/.local"
mkdir -p "$HOME"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }

check_installed_tree "$prefix" "$version"
for p in "${programs[@]}"; do
    check_entry_launches "$prefix/share/applications/$p.desktop" "$prefix/bin/$p"
done

# The installed program runs and draws what the e2e tests expect.
(cd "$tmp" && NOISE_CURVELAB="$prefix/bin/curvelab" "$build/tests/e2e/curvelab_e2e_test" \
    --gtest_filter='CurvelabTest.FirstFramesShowLinearCurveThroughUnseededPoints' >"$tmp/e2e.log" 2>&1) ||
    { cat "$tmp/e2e.log"; fail "the installed curvelab fails the first-frame check"; }
grep -q '\[  PASSED  \] 1 test' "$tmp/e2e.log" || { cat "$tmp/e2e.log"; fail "the e2e check ran no test"; }

finish "user install into $prefix"

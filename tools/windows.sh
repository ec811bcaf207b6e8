#!/usr/bin/env bash
# The Windows programs: installs what the cross build and Wine need, builds
# curvelab.exe, cloudsky.exe and wavefield.exe (32-bit x86, mingw-w64,
# static) with their unit tests, runs the unit tests under Wine, then runs
# the end-to-end tests of the .exe files under Wine on a private Xvfb.
#
# Works from a fresh Debian 12 machine as root (or with sudo), without a
# display. Build directories: build-win (cross) and build-win-e2e (the
# Linux-side end-to-end driver). Screenshots land in docs/windows/.
# Prints a summary of the steps at the end; the exit code is 0 only when
# every step passed. The Wine prefix is made afresh in /tmp and removed,
# with every Wine process of it, when the script ends.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export DEBIAN_FRONTEND=noninteractive
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
jobs=$(nproc 2>/dev/null || echo 2)

summary=()
failed=0
# Runs one step, times it and records the outcome; returns its exit code.
step() {
    local name=$1
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    local rc=$?
    local outcome=ok
    if [[ $rc -ne 0 ]]; then
        outcome="FAILED (exit code $rc)"
        failed=1
    fi
    summary+=("$(printf '%-34s %-22s %4ds' "$name" "$outcome" $((SECONDS - start)))")
    return $rc
}

print_summary() {
    echo
    echo "== Summary"
    local line
    for line in "${summary[@]}"; do echo "  $line"; done
    if [[ $failed -eq 0 ]]; then
        echo "  all steps passed in ${SECONDS}s"
    else
        echo "  FAILED after ${SECONDS}s"
    fi
}

# Debian packages: the cross compiler (posix threads), Wine with its 32-bit
# part (needs the i386 architecture), fonts (Arial resolves to Liberation
# Sans), GoogleTest sources, and what the Linux-side driver needs.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix wine wine32 fonts-wine fonts-liberation googletest
                  cmake make g++ pkg-config libx11-dev libxtst-dev libcairo2-dev libgtest-dev xvfb xauth
                  libsdl2-dev libfontconfig-dev libfreetype-dev)
install_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386 || return
    fi
    local missing=() p
    for p in "${WINDOWS_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# A fresh 32-bit Wine prefix for this run, quiet, without Mono and Gecko.
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WINESERVER
WINEPREFIX=""
cleanup() {
    if [[ -n "$WINEPREFIX" && -d "$WINEPREFIX" ]]; then
        # Ends every Wine process of this prefix, then its server.
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null
        rm -rf "$WINEPREFIX"
    fi
}
on_exit() {
    cleanup
    print_summary
    exit $failed
}
trap on_exit EXIT
trap 'failed=1; summary+=("interrupted"); exit 130' INT TERM

make_prefix() {
    WINEPREFIX="$(mktemp -d /tmp/noise-wine.XXXXXX)" || return
    export WINEPREFIX
    wineboot -i >/dev/null 2>&1 || return
    # Without a window manager Wine must manage its windows itself, or every
    # hidden window costs a stall of seconds.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || return
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" || return
    # The registry is written when the server ends; then one server stays
    # for all the unit test programs, with Wine's own background processes
    # started now, detached from any output: started by the first test
    # program they would inherit its output pipe and keep it open, and the
    # test discovery would wait on it until its timeout.
    wineserver -w
    wineserver -p || return
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

cross_build() {
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DNOISE_WERROR=ON \
          -DNOISE_BUILD_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST &&
    cmake --build build-win -j "$jobs"
}

unit_tests() {
    # A test program that passed can still be taken down by Wine itself while
    # it exits (rarely); such a test is run again, a failing one fails again.
    (cd build-win && ctest -L unit --output-on-failure -j "$jobs" --repeat until-pass:3)
}

driver_build() {
    cmake -S . -B build-win-e2e -DNOISE_WERROR=ON -DNOISE_BUILD_BENCH=OFF \
          -DNOISE_WINDOWS_BUILD_DIR="$ROOT/build-win" &&
    cmake --build build-win-e2e -j "$jobs" --target wine_e2e_test
}

e2e_tests() {
    # The driver starts its own Xvfb and Wine server on it.
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    build-win-e2e/tests/windows/wine_e2e_test "$@"
}

step "packages" install_packages || exit
step "Wine prefix" make_prefix || exit
step "cross build (-Werror)" cross_build || exit
step "unit tests under Wine" unit_tests
step "end-to-end driver build" driver_build || exit
step "end-to-end tests under Wine" e2e_tests "$@"

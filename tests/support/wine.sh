# shellcheck shell=bash
# Shared by the scripts that run the Windows programs under Wine
# (tools/windows.sh and the Windows tests of tests/packaging); source it:
#   source tests/support/wine.sh
# It sets Wine's environment (32-bit, quiet, without Mono and Gecko, no
# display until a test gives one) and defines:
#   install_windows_packages      the Debian packages of the cross build and Wine
#   make_wine_prefix              a fresh prefix in /tmp, exported as WINEPREFIX
#   remove_wine_prefix            ends the prefix's Wine processes and deletes it
#   given_or_fresh_wine_prefix    the prefix WINEPREFIX named when the script
#                                 was started (tools/windows.sh's), else a
#                                 fresh one of the script's own
#   end_own_wine_prefix           removes the prefix if it is the script's own
#   windows_cross_build DIR [TARGET...]   configures and builds the cross build
#   windows_driver_build DIR WIN_DIR      builds the Linux-side driver wine_e2e_test
#                                         for the cross build in WIN_DIR
# The caller provides ROOT (the checkout) and may set `sudo` (an array;
# by default sudo when not root). Nothing is written outside the build
# directories and the prefix.
if ! declare -p sudo &>/dev/null; then
    sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
fi

# Debian packages: the cross compiler (posix threads), Wine with its 32-bit
# part (needs the i386 architecture), fonts (Arial resolves to Liberation
# Sans), GoogleTest sources, and what the Linux-side driver needs (openbox:
# the window manager of the error-box test).
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix wine wine32 fonts-wine fonts-liberation googletest
                  cmake make g++ pkg-config libx11-dev libxtst-dev libcairo2-dev libgtest-dev xvfb xauth
                  libsdl2-dev libfontconfig-dev libfreetype-dev libpng-dev openbox)
install_windows_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386 || return
    fi
    local missing=() p
    for p in "${WINDOWS_PACKAGES[@]}" "$@"; do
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
given_wine_prefix="${WINEPREFIX:-}"
own_wine_prefix=""
WINEPREFIX=""

remove_wine_prefix() {
    if [[ -n "$WINEPREFIX" && -d "$WINEPREFIX" ]]; then
        # Ends every Wine process of this prefix, then its server.
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null
        rm -rf "$WINEPREFIX"
    fi
}

make_wine_prefix() {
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

given_or_fresh_wine_prefix() {
    if [[ -n $given_wine_prefix && -d $given_wine_prefix ]]; then
        export WINEPREFIX="$given_wine_prefix"
        return 0
    fi
    own_wine_prefix=yes
    make_wine_prefix
}

end_own_wine_prefix() {
    if [[ -n $own_wine_prefix ]]; then remove_wine_prefix; fi
}

windows_cross_build() {
    local dir=$1
    shift
    local targets=()
    [[ $# -gt 0 ]] && targets=(--target "$@")
    cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" -DNOISE_WERROR=ON \
          -DNOISE_BUILD_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST &&
    cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
}

windows_driver_build() {
    cmake -S "$ROOT" -B "$1" -DNOISE_WERROR=ON -DNOISE_BUILD_BENCH=OFF -DNOISE_WINDOWS_BUILD_DIR="$2" &&
    cmake --build "$1" -j "$(nproc 2>/dev/null || echo 2)" --target wine_e2e_test
}

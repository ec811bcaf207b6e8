#!/usr/bin/env bash
# shellcheck disable=SC2317  # the checks are functions run through check
# Tests the Windows downloads of a release under Wine, as a user meets them:
#   tests/packaging/windows_release_test.sh [DIST]     (default: dist/, as tools/release.sh writes it)
# 1. unzips noise-demos-<version>-win32.zip, checks its files and runs the
#    unzipped curvelab.exe through the Wine end-to-end check of curvelab
#    (the picture of its seed, the space bar, a drag, the close question);
# 2. installs noise-demos-<version>-win32-setup.exe silently (/S) and checks
#    the program folder, the Start-menu shortcuts and the "Apps & features"
#    registration, then runs the installed curvelab.exe through the same check,
#    and starts it from its Start-menu shortcut (F12 saves in the user's folder);
# 3. runs the registered uninstaller silently (/S), waits for it (it copies
#    itself to the temporary folder and goes on from there) and checks that
#    the files, the shortcuts and the registry key are gone;
# 4. installs again as a user does, on a private Xvfb: through the welcome,
#    licence, folder and progress pages to the finish page, whose "Run
#    curvelab" (ticked) starts curvelab; then uninstalls silently.
# Before that, the installer file itself: the suite's icon (curvelab's) and
# the system's visual style (common controls 6 in its manifest).
# Needs root or sudo for missing packages, no display. Builds win_expect in
# the cross build (build-win, or NOISE_WIN_BUILD_DIR) and the driver in
# build-win-e2e (or NOISE_WIN_E2E_BUILD_DIR), as tools/windows.sh does;
# everything else goes to a fresh Wine prefix in /tmp, removed at the end.
# Prints one line per check; exits non-zero if any failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT" || exit 1
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
DIST="$(realpath -m "${1:-$ROOT/dist}")"
WIN_BUILD="$(realpath -m "${NOISE_WIN_BUILD_DIR:-build-win}")"
E2E_BUILD="$(realpath -m "${NOISE_WIN_E2E_BUILD_DIR:-build-win-e2e}")"
VERSION="$(sed -n 's/^project(noisedemos VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
# The site the installer links to: NOISE_SITE_URL as the release was
# built, by default cmake/site_url.cmake's.
SITE_URL="${NOISE_SITE_URL:-$(sed -n 's/^set(NOISE_SITE_URL "\([^"]*\)".*/\1/p' cmake/site_url.cmake)}"
NAME="noise-demos-$VERSION-win32"
PROGRAMS=(curvelab cloudsky wavefield)

source "$ROOT/tests/support/wine.sh"
source "$ROOT/tests/support/check_lines.sh"
source "$ROOT/tests/support/xvfb.sh"
logs="$(mktemp -d /tmp/noise-release-logs.XXXXXX)"
trap 'remove_wine_prefix; rm -rf "$logs"' EXIT
fail_now() { echo "FAIL  $1"; exit 1; }

for file in "$NAME.zip" "$NAME-setup.exe"; do
    [[ -f $DIST/$file ]] || fail_now "no $DIST/$file (make it with tools/release.sh)"
done
install_windows_packages unzip icoutils imagemagick || fail_now "packages"
# Prints the end of log $1 and fails with message $2.
fail_with_log() { tail -30 "$1" | sed 's/^/      /'; fail_now "$2"; }
windows_cross_build "$WIN_BUILD" win_expect >"$logs/build.log" 2>&1 ||
    fail_with_log "$logs/build.log" "cross build of win_expect"
windows_driver_build "$E2E_BUILD" "$WIN_BUILD" >"$logs/driver.log" 2>&1 ||
    fail_with_log "$logs/driver.log" "driver build"
make_wine_prefix || fail_now "Wine prefix"
# From here on every Wine command starts the server it needs, and the server
# ends a few seconds after its last program: `wineserver -w` waits for that.
wineserver -k
wineserver -w

drive_c="$WINEPREFIX/drive_c"

# The sorted file names under a folder, one a line.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
same_lines() { [[ $1 == "$2" ]] || { diff <(echo "$1") <(echo "$2") | sed 's/^/      /'; return 1; }; }
# Every line of a text file ends in CR LF.
crlf_only() { [[ -s $1 ]] && ! grep -qv $'\r$' "$1"; }
# The curvelab end-to-end check, on the programs in Windows folder $1.
curvelab_check() {
    if NOISE_WINE_PROGRAMS="$1" "$E2E_BUILD/tests/windows/wine_e2e_test" --gtest_filter='WineCurvelab.*' \
           >"$logs/curvelab.log" 2>&1 && grep -q '^\[  PASSED  \] 1 test' "$logs/curvelab.log"; then
        return 0
    fi
    sed 's/^/      /' "$logs/curvelab.log"
    return 1
}
# wine reg query of key $1 into file $2 (never through a pipe: Wine's
# background programs would keep it open).
reg_query() { wine reg query "$1" >"$2" 2>&1 </dev/null; }
# The value named $1 in a reg query's output file $2.
reg_value() { sed -n "s/^ *$1 *REG_[A-Z]* *//p" "$2" | tr -d '\r'; }
reg_value_is() {
    local got
    got="$(reg_value "$1" "$3")"
    [[ $got == "$2" ]] || { echo "      $1 is '$got', not '$2'"; return 1; }
}

expected_files="$(printf '%s\n' LICENSE README.txt "${PROGRAMS[@]/%/.exe}" | LC_ALL=C sort)"

# --- 1. the zip ---------------------------------------------------------------
unzipped="$drive_c/unzipped"
check "the zip unpacks" unzip -q "$DIST/$NAME.zip" -d "$unzipped"
check "the zip holds one folder, $NAME, with the programs, README.txt and LICENSE" \
    same_lines "$(files_in "$unzipped")" "$(sed "s|^|$NAME/|" <<<"$expected_files")"
check "README.txt has Windows line ends" crlf_only "$unzipped/$NAME/README.txt"
check "LICENSE has Windows line ends" crlf_only "$unzipped/$NAME/LICENSE"
same_text_as_licence() { cmp -s <(tr -d '\r' <"$1") LICENSE || { echo "      $1 is not LICENSE's text"; return 1; }; }
check "LICENSE is the project's LICENSE, line for line" same_text_as_licence "$unzipped/$NAME/LICENSE"
check "the unzipped curvelab.exe passes the end-to-end check" curvelab_check "C:\\unzipped\\$NAME"
wineserver -w

# --- the installer file -------------------------------------------------------
# Its icon group holds the suite's icon: curvelab's, as the programs'
# resources carry it (the 32-pixel picture compared).
installer_has_suite_icon() {
    local icons="$logs/setup-icons" picture
    mkdir -p "$icons"
    wrestool -x --type=14 "$DIST/$NAME-setup.exe" >"$icons/setup.ico" 2>/dev/null &&
        icotool -x -o "$icons" "$icons/setup.ico" 2>/dev/null || { echo "      no icon group in the installer"; return 1; }
    picture="$(find "$icons" -name '*_32x32x*.png' | head -1)"
    [[ -n $picture ]] || { echo "      no 32x32 icon: $(icotool -l "$icons/setup.ico" | tr '\n' ' ')"; return 1; }
    local differing
    differing="$(compare -metric AE packaging/icons/hicolor/32x32/apps/curvelab.png "$picture" null: 2>&1)"
    [[ $differing == 0 ]] || { echo "      $differing pixels differ from curvelab's 32-pixel icon"; return 1; }
}
check "the installer carries the suite's icon (curvelab's)" installer_has_suite_icon
installer_is_themed() {
    wrestool -x --raw --type=24 "$DIST/$NAME-setup.exe" 2>/dev/null | grep -q 'name="Microsoft.Windows.Common-Controls"'
}
check "the installer has the system's visual style (XPStyle on: common controls 6)" installer_is_themed

# --- 2. silent install --------------------------------------------------------
folder="$drive_c/Program Files/Noise demos"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Noise demos"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NoiseDemos'
install_silently() { wine "$DIST/$NAME-setup.exe" /S >"$logs/setup.log" 2>&1 </dev/null; }
check "the installer runs silently (/S) with exit code 0" install_silently
wineserver -w
check "Program Files\\Noise demos holds the programs, README.txt, LICENSE and uninstall.exe" \
    same_lines "$(files_in "$folder")" "$(printf '%s\nuninstall.exe\n' "$expected_files" | LC_ALL=C sort)"
for program in "${PROGRAMS[@]}"; do
    check "the installed $program.exe is the zip's" cmp -s "$folder/$program.exe" "$unzipped/$NAME/$program.exe"
    check "a Start-menu shortcut to $program.exe" grep -aqF "Noise demos\\$program.exe" "$menu/$program.lnk"
done
check "the uninstall key is registered" reg_query "$key" "$logs/key.txt"
check "DisplayName" reg_value_is DisplayName "Noise demos" "$logs/key.txt"
check "DisplayVersion" reg_value_is DisplayVersion "$VERSION" "$logs/key.txt"
check "Publisher" reg_value_is Publisher "the noise demos authors" "$logs/key.txt"
check "InstallLocation" reg_value_is InstallLocation 'C:\Program Files\Noise demos' "$logs/key.txt"
check "DisplayIcon (curvelab's icon)" reg_value_is DisplayIcon 'C:\Program Files\Noise demos\curvelab.exe,0' "$logs/key.txt"
check "URLInfoAbout" reg_value_is URLInfoAbout "$SITE_URL" "$logs/key.txt"
check "HelpLink" reg_value_is HelpLink "$SITE_URL" "$logs/key.txt"
check "UninstallString" reg_value_is UninstallString '"C:\Program Files\Noise demos\uninstall.exe"' "$logs/key.txt"
check "QuietUninstallString" \
    reg_value_is QuietUninstallString '"C:\Program Files\Noise demos\uninstall.exe" /S' "$logs/key.txt"
check "the installed curvelab.exe passes the end-to-end check" curvelab_check 'C:\Program Files\Noise demos'
wineserver -w

# The Start-menu shortcut as a user starts it, on a private Xvfb: the program
# runs in the user's own folder. F12 saves into the Pictures folder where
# there is one; the prefix's is pointed at none that exists (Wine's would
# be this machine's home folder), so the picture shows the current folder.
shortcut_saves_in_user_folder() {
    local rc=1 window="" _
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v 'My Pictures' \
        /t REG_EXPAND_SZ /d 'Z:\nonexistent-pictures-folder' /f </dev/null >"$logs/reg.log" 2>&1 ||
        { echo "      the Pictures folder cannot be set"; return 1; }
    wineserver -w  # its background programs, without a display, end first
    start_xvfb || { echo "      Xvfb did not start"; return 1; }
    (
        export DISPLAY=$xvfb_display
        wine start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Noise demos\curvelab.lnk' \
            </dev/null >"$logs/shortcut.log" 2>&1
        for _ in $(seq 300); do
            window="$(xdotool search --name '^curvelab\.exe$' 2>/dev/null | head -1)"
            [[ -n $window ]] && break
            sleep 0.1
        done
        [[ -n $window ]] || { echo "      no curvelab window"; exit 1; }
        sleep 1
        # A click on the canvas (its lower right, where no point stands)
        # gives it the keyboard.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 30)) click 1
        sleep 0.5
        xdotool key F12
        for _ in $(seq 100); do
            [[ -n "$(find "$drive_c/users" -name 'curvelab-1.png')" ]] && break
            sleep 0.1
        done
        found="$(find "$drive_c/users" -name 'curvelab-*.png')"
        [[ $found == "$drive_c/users/$(id -un)/curvelab-1.png" ]] ||
            { echo "      F12's picture: '${found:-none}', not in C:\\users\\$(id -un)"; exit 1; }
    ) && rc=0
    wineserver -k
    stop_xvfb
    return "$rc"
}
check "the Start-menu shortcut starts curvelab.exe in the user's folder (F12 without a Pictures folder saves there)" \
    shortcut_saves_in_user_folder
wineserver -w

# --- 3. silent uninstall ------------------------------------------------------
uninstaller="$(reg_value UninstallString "$logs/key.txt" | tr -d '"')"
uninstall_silently() { wine "$uninstaller" /S >"$logs/uninstall.log" 2>&1 </dev/null; }
check "the registered uninstaller runs silently (/S) with exit code 0" uninstall_silently
# The uninstaller's copy in the temporary folder does the work; the server
# ends once it has.
wineserver -w
check "the program folder is gone" test ! -e "$folder"
check "the Start-menu folder is gone" test ! -e "$menu"
key_absent() { ! reg_query "$key" "$logs/gone.txt"; }
check "the uninstall key is gone" key_absent
wineserver -w

# --- 4. install as a user does -------------------------------------------------
# On a private Xvfb, Enter on each page takes its default button: Next on
# the welcome page, I Agree, Install, and, on the finish page with "Run
# curvelab" ticked, Finish, which starts curvelab. The pages are kept as
# screenshots beside the end-to-end tests' (installer-*.png).
shots="$E2E_BUILD/tests/windows/screenshots"
interactive_install_runs_curvelab() {
    local rc=1 _
    mkdir -p "$shots"
    start_xvfb || { echo "      Xvfb did not start"; return 1; }
    (
        export DISPLAY=$xvfb_display
        # Waits up to 30 s for a window whose name matches $1; prints its id.
        window_named() {
            local id="" _
            for _ in $(seq 300); do
                id="$(xdotool search --name "$1" 2>/dev/null | head -1)"
                [[ -n $id ]] && { echo "$id"; return 0; }
                sleep 0.1
            done
            return 1
        }
        # Enter on the installer's page, after a click on its title area
        # gives it the keyboard; $1 names the page, for the screenshot.
        page() {
            sleep 1.5
            import -window root "$shots/installer-$1.png" 2>/dev/null
            eval "$(xdotool getwindowgeometry --shell "$setup")"
            xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)) click 1
            sleep 0.3
            xdotool key Return
        }
        wine "$DIST/$NAME-setup.exe" </dev/null >"$logs/setup2.log" 2>&1 &
        setup="$(window_named "^$PRODUCT_NAME $VERSION Setup\$")" || { echo "      no installer window"; exit 1; }
        page welcome
        page licence
        page folder
        # The progress page goes on to the finish page by itself.
        sleep 3
        page finish
        window_named '^curvelab\.exe$' >/dev/null || { echo "      Finish started no curvelab"; exit 1; }
        sleep 1
        import -window root "$shots/installer-curvelab.png" 2>/dev/null
        [[ -f "$folder/curvelab.exe" ]] || { echo "      nothing installed in $folder"; exit 1; }
    ) && rc=0
    wineserver -k
    stop_xvfb
    return "$rc"
}
PRODUCT_NAME="Noise demos"
check "installed page by page, the finish page's \"Run curvelab\" starts curvelab" interactive_install_runs_curvelab
wineserver -w
check "the uninstaller runs silently again" uninstall_silently
wineserver -w
check "the program folder is gone again" test ! -e "$folder"

end_of_checks check

#!/usr/bin/env bash
# shellcheck disable=SC2317  # the checks are functions run through check
# The Windows programs' output under Wine, where a user sees it:
#   tests/packaging/windows_console_test.sh WIN_BUILD
# WIN_BUILD is the cross build (build-win). The programs are GUI-subsystem
# executables, so they open no console window of their own; what they write
# must still reach the console they were started from, or the file their
# output is redirected to. For each of curvelab.exe, cloudsky.exe and
# wavefield.exe, with no display (so the kit reports that the canvas window
# cannot be opened, on stderr, with exit code 1):
#   - started by Wine with its streams redirected to files: the line is in
#     the stderr file, nothing in the stdout file;
#   - started by cmd with `> out.txt 2> err.txt`: the same, in the files cmd
#     opened (the inherited handles are kept, not replaced by the console);
#   - started by cmd in a console (a terminal, through script(1)): the line
#     shows in the console;
# and `--version > file` (through cmd) writes "<program> (noise demos)
# <version>" into the file with exit code 0.
# Uses the Wine prefix in WINEPREFIX when one is set (tools/windows.sh),
# else a fresh one of its own, removed at the end. Prints one line per
# check; exits non-zero if any failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${1:?usage: windows_console_test.sh WIN_BUILD}")"
VERSION="$(sed -n 's/^project(noisedemos VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
PROGRAMS=(curvelab cloudsky wavefield)

source "$ROOT/tests/support/wine.sh"
source "$ROOT/tests/support/check_lines.sh"
work="$(mktemp -d /tmp/noise-console.XXXXXX)"
trap 'end_own_wine_prefix; rm -rf "$work"' EXIT
given_or_fresh_wine_prefix || { echo "FAIL  Wine prefix"; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/noise-console"
mkdir -p "$folder"

# A file's text without CRs.
text_of() { tr -d '\r' <"$1" 2>/dev/null; }
# Says why, when the text $2 of what $1 names is not $3 exactly.
is_text() { [[ $2 == "$3" ]] || { echo "      $1: '$2', not '$3'"; return 1; }; }
# The kit's line when the canvas cannot be opened, with no display.
failure_line() { echo "$1.exe: cannot open the canvas window: cannot create the window (system error 0)"; }

redirected_by_wine() {
    local program=$1 rc=0
    wine "$folder/$program.exe" </dev/null >"$work/out.txt" 2>"$work/err.txt" || rc=$?
    is_text "exit code" "$rc" 1 &&
        is_text "stderr" "$(text_of "$work/err.txt")" "$(failure_line "$program")" &&
        is_text "stdout" "$(text_of "$work/out.txt")" ""
}

redirected_by_cmd() {
    local program=$1 rc=0
    rm -f "$folder/out.txt" "$folder/err.txt"
    wine cmd /c "C:\\noise-console\\$program.exe > C:\\noise-console\\out.txt 2> C:\\noise-console\\err.txt" \
        </dev/null >"$work/cmd.txt" 2>&1 || rc=$?
    is_text "exit code" "$rc" 1 &&
        is_text "err.txt" "$(text_of "$folder/err.txt")" "$(failure_line "$program")" &&
        is_text "out.txt" "$(text_of "$folder/out.txt")" "" &&
        is_text "what cmd itself wrote" "$(text_of "$work/cmd.txt")" ""
}

# script(1) gives Wine a terminal, so cmd runs in a console of its own,
# and the program, started from it, writes into that console.
in_a_console() {
    local program=$1 shown
    # A wide terminal, so that the line is not wrapped.
    timeout 120 script -qec "stty cols 250; wine cmd /c 'C:\\noise-console\\$program.exe'" /dev/null \
        </dev/null >"$work/console.txt"
    # The console's text: Wine's console moves the cursor over spaces
    # (ESC [ n C); its other cursor and colour sequences go.
    shown="$(perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' "$work/console.txt" |
             tr -d '\r')"
    grep -qxF "$(failure_line "$program")" <<<"$shown" || { echo "      the console showed: '$shown'"; return 1; }
}

version_into_file() {
    local program=$1 rc=0
    rm -f "$folder/version.txt"
    wine cmd /c "C:\\noise-console\\$program.exe --version > C:\\noise-console\\version.txt" \
        </dev/null >"$work/cmd.txt" 2>&1 || rc=$?
    is_text "exit code" "$rc" 0 &&
        is_text "version.txt" "$(text_of "$folder/version.txt")" "$program (noise demos) $VERSION" &&
        is_text "what cmd itself wrote" "$(text_of "$work/cmd.txt")" ""
}

for program in "${PROGRAMS[@]}"; do
    cp "$build/$program/$program.exe" "$folder/" || { echo "FAIL  no $build/$program/$program.exe"; exit 1; }
    check "$program.exe started by Wine: the kit's failure line in the redirected stderr" redirected_by_wine "$program"
    check "$program.exe started by cmd with > and 2>: the line in cmd's file, none elsewhere" \
        redirected_by_cmd "$program"
    check "$program.exe started by cmd in a console: the line shows in the console" in_a_console "$program"
    check "$program.exe --version > file (by cmd): the version in the file, exit code 0" \
        version_into_file "$program"
done

end_of_checks check

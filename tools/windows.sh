#!/usr/bin/env bash
# The Windows programs: installs what the cross build and Wine need, builds
# curvelab.exe, cloudsky.exe and wavefield.exe (32-bit x86, mingw-w64,
# static) with their unit tests, runs the unit tests under Wine, checks the
# .exe files' resources, their console output and window icons, then runs the
# end-to-end tests of the .exe files under Wine on a private Xvfb.
#
# Works from a fresh Debian 12 machine as root (or with sudo), without a
# display. Build directories: build-win (cross) and build-win-e2e (the
# Linux-side end-to-end driver), or NOISE_WIN_BUILD_DIR and
# NOISE_WIN_E2E_BUILD_DIR. Screenshots land in the driver's build directory
# (tests/windows/screenshots); the run changes no file of the checkout, and
# its last step checks that git status reads as it did at the start.
# With --refresh-docs, once every step passed, the README's pictures in
# docs/windows/ are replaced by this run's. Other arguments go to the
# end-to-end driver.
# Prints a summary of the steps and of every retried test at the end; the
# exit code is 0 only when every step passed. The Wine prefix is made afresh
# in /tmp and removed, with every Wine process of it, when the script ends.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export DEBIAN_FRONTEND=noninteractive
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
jobs=$(nproc 2>/dev/null || echo 2)
# Build directories, relative to the checkout unless absolute.
WIN_BUILD="${NOISE_WIN_BUILD_DIR:-build-win}"
E2E_BUILD="${NOISE_WIN_E2E_BUILD_DIR:-build-win-e2e}"
[[ $WIN_BUILD == /* ]] || WIN_BUILD="$ROOT/$WIN_BUILD"
[[ $E2E_BUILD == /* ]] || E2E_BUILD="$ROOT/$E2E_BUILD"

refresh_docs=0
driver_args=()
for arg in "$@"; do
    if [[ $arg == --refresh-docs ]]; then
        refresh_docs=1
    else
        driver_args+=("$arg")
    fi
done

summary=()
retries=()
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
    if [[ ${#retries[@]} -eq 0 ]]; then
        echo "  no test was run again"
    else
        echo "  tests run again (every case had passed, then the program failed while exiting):"
        for line in "${retries[@]}"; do echo "    $line"; done
    fi
    if [[ $failed -eq 0 ]]; then
        echo "  all steps passed in ${SECONDS}s"
    else
        echo "  FAILED after ${SECONDS}s"
    fi
}

# Wine's environment, the prefix, the packages and the two builds.
source "$ROOT/tests/support/wine.sh"
on_exit() {
    remove_wine_prefix
    print_summary
    exit $failed
}
trap on_exit EXIT
trap 'failed=1; summary+=("interrupted"); exit 130' INT TERM

# Prints what ctest's log $1 holds as the output of test $2.
test_output() {
    awk -v name="$2" '
        /^[0-9]+\/[0-9]+ Testing: / {
            line = $0
            sub(/^[0-9]+\/[0-9]+ Testing: /, "", line)
            mine = (line == name); inside = 0; next
        }
        mine && /^Output:$/ { inside = -1; next }
        mine && inside == -1 { inside = 1; next }   # the dashes under "Output:"
        mine && inside == 1 && /^<end of output>$/ { mine = 0; inside = 0; next }
        mine && inside == 1 { print }
    ' "$1"
}

# True when test $2's output in ctest's log $1 shows that every case of it
# ran and passed (GoogleTest's closing lines), so that its failure came
# after them, while the program was exiting.
passed_every_case() {
    local output
    output="$(test_output "$1" "$2")"
    grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' <<<"$output" && ! grep -q '^\[  FAILED  \]' <<<"$output"
}

regex_escape() { sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }

unit_tests() {
    (cd "$WIN_BUILD" && ctest -L unit --output-on-failure -j "$jobs") && return 0
    # Wine itself can take a test program down while it exits (rarely). Only
    # such a test is run again: one whose own output shows every case passed.
    # Any other failure fails the step, and nothing is run again.
    local log="$WIN_BUILD/Testing/Temporary/LastTest.log"
    local failed_list="$WIN_BUILD/Testing/Temporary/LastTestsFailed.log"
    [[ -f $failed_list ]] || return 1
    local names=() line name
    while IFS= read -r line; do names+=("${line#*:}"); done <"$failed_list"
    for name in "${names[@]}"; do
        if ! passed_every_case "$log" "$name"; then
            echo "$name failed; no test is run again"
            return 1
        fi
    done
    local rc=0 attempt passed
    for name in "${names[@]}"; do
        passed=0
        for attempt in 2 3; do
            if (cd "$WIN_BUILD" && ctest -R "^$(regex_escape "$name")\$" --output-on-failure); then
                retries+=("$name: every case passed, then it failed while exiting; run $attempt passed")
                passed=1
                break
            fi
            if passed_every_case "$log" "$name"; then
                retries+=("$name: every case passed, then it failed while exiting; run $attempt failed so too")
            else
                retries+=("$name: every case passed, then it failed while exiting; run $attempt FAILED a case")
                break
            fi
        done
        [[ $passed -eq 1 ]] || rc=1
    done
    return $rc
}

e2e_tests() {
    # The driver starts its own Xvfb and Wine server on it.
    rm -rf "$E2E_BUILD/tests/windows/screenshots"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    # In its build folder: what the window managers write goes there.
    (cd "$E2E_BUILD/tests/windows" && "$E2E_BUILD/tests/windows/wine_e2e_test" "$@")
}

# What git says of the checkout, without the untracked build directories.
checkout_status() { git -C "$ROOT" status --porcelain --untracked-files=all 2>/dev/null; }
status_before="$(checkout_status)"

# The run must change no file of the checkout: it writes only into the build
# directories and /tmp. A checkout that was clean at the start (and every
# CI run) must be exactly as clean at the end. In a checkout with changes
# of its own, someone may be editing it meanwhile, and their changes cannot
# be told from the run's: there a difference is reported, not failed.
checkout_unchanged() {
    local after
    after="$(checkout_status)"
    [[ $after == "$status_before" ]] && return 0
    echo "the checkout changed during the run:"
    diff <(echo "$status_before") <(echo "$after") | sed -n 's/^> /  /p'
    if [[ -z $status_before || -n ${CI:-} ]]; then
        return 1
    fi
    echo "(it had changes of its own at the start, so these may be someone else's edits; not counted as a failure)"
}

step "packages" install_windows_packages icoutils imagemagick || exit
step "Wine prefix" make_wine_prefix || exit
step "cross build (-Werror)" windows_cross_build "$WIN_BUILD" || exit
step "unit tests under Wine" unit_tests
# The .exe files as Windows reads them (subsystem, icon, version, manifest),
# and their output where a user sees it.
step "resources of the .exe files" python3 "$ROOT/tests/packaging/windows_resources_test.py" "$WIN_BUILD"
step "console output under Wine" "$ROOT/tests/packaging/windows_console_test.sh" "$WIN_BUILD"
step "window icons under Wine" "$ROOT/tests/packaging/windows_icon_test.sh" "$WIN_BUILD"
step "end-to-end driver build" windows_driver_build "$E2E_BUILD" "$WIN_BUILD" || exit
# The README's pictures, from the screenshots of this run.
DOC_PICTURES=(curvelab curvelab-cubic curvelab-dragged curvelab-close-box cloudsky cloudsky-close-box
              wavefield wavefield-close-box)
refresh_pictures() {
    local shots="$E2E_BUILD/tests/windows/screenshots" name
    for name in "${DOC_PICTURES[@]}"; do
        if [[ ! -f $shots/$name.png ]]; then
            echo "no screenshot $shots/$name.png (run every end-to-end test)"
            return 1
        fi
    done
    for name in "${DOC_PICTURES[@]}"; do cp "$shots/$name.png" "docs/windows/$name.png" || return; done
    echo "docs/windows: ${DOC_PICTURES[*]}"
}

step "end-to-end tests under Wine" e2e_tests "${driver_args[@]}" || exit
if [[ $refresh_docs -eq 1 ]]; then
    step "README pictures (docs/windows)" refresh_pictures
elif git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1; then
    step "checkout unchanged (git status)" checkout_unchanged
fi

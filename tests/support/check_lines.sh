# shellcheck shell=bash
# Shared by the test scripts that print one line per check (the packaging
# tests of the release and of the Windows programs); source it:
#   source tests/support/check_lines.sh
# It sets `failures` to 0 and defines:
#   check WHAT COMMAND [ARG...]   runs the command, which prints what it found
#                                 wrong; then prints "ok    WHAT" or
#                                 "FAIL  WHAT", counting the failures
#   end_of_checks NOUN            ends the script: "N NOUN(s) FAILED" and exit
#                                 code 1 when any failed, else "all NOUNs
#                                 passed" and 0 (NOUN: what a line is of,
#                                 "check" or "text")
failures=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok    $what"
    else
        echo "FAIL  $what"
        failures=$((failures + 1))
    fi
}

end_of_checks() {
    local noun=$1
    if [[ $failures -ne 0 ]]; then
        echo "$failures $noun(s) FAILED"
        exit 1
    fi
    echo "all ${noun}s passed"
    exit 0
}

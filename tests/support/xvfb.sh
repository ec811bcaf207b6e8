# shellcheck shell=bash
# Shared by the scripts that need an X server of their own (the packaging
# tests, tools/valgrind_box.sh, tools/minimized_cpu.sh); source it:
#   source tests/support/xvfb.sh
# It defines:
#   start_xvfb [SCREEN]   starts a private Xvfb on a display number it picks
#                         itself (-displayfd), with one screen SCREEN
#                         (WIDTHxHEIGHTxDEPTH, default 1280x1024x24), no TCP,
#                         and -noreset (else it resets, and refuses
#                         connections for a moment, whenever its last client
#                         leaves, as SDL's first probe does); waits up to 10 s
#                         until it takes clients. Sets xvfb_pid and
#                         xvfb_display (":N"); returns 1, with nothing left
#                         running, when it does not come up.
#   stop_xvfb             ends the server start_xvfb started, if one runs,
#                         and waits for it; always returns 0.
# One server per shell: a subshell started after start_xvfb shares it, one
# that calls start_xvfb itself has its own.
# shellcheck disable=SC2034  # xvfb_display is the sourcing script's to read
xvfb_pid=""
xvfb_display=""

start_xvfb() {
    local screen=${1:-1280x1024x24} fd number=""
    stop_xvfb
    # A pipe of this shell's own: Xvfb writes its display number and a
    # newline into it once it takes clients.
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 10 -u "$fd" number || number=""
    exec {fd}>&-
    if [[ -z $number ]]; then
        stop_xvfb
        return 1
    fi
    xvfb_display=":$number"
}

stop_xvfb() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    xvfb_pid=""
    xvfb_display=""
}

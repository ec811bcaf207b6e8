#!/usr/bin/env bash
# Usage: tools/minimized_cpu.sh [BUILD]          (default: build-bench, else build)
#        tools/minimized_cpu.sh --wine [WIN-BUILD] (default: build-win)
#
# The processor time cloudsky and wavefield take while their window is
# minimized, under openbox and xfwm4: each program on a private Xvfb of its
# own with the manager, 3 s shown, then minimized (as its minimize button
# does, through the manager) for 10 s, then restored for 3 s. Prints, for
# each program and manager, the share of one core (user + system time from
# /proc) in each of the three spans. With --wine, the cross-built .exe
# files run under Wine, in a fresh prefix whose windows the manager
# manages. Writes nothing but its own /tmp folder (and the prefix in it),
# removed at the end.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tests/support/xvfb.sh"
wine=0
if [[ ${1:-} == --wine ]]; then
    wine=1
    shift
fi
build="${1:-}"
if [[ -z $build && $wine -eq 1 ]]; then
    build="$ROOT/build-win"
elif [[ -z $build ]]; then
    build="$ROOT/build-bench"
    [[ -x $build/cloudsky/cloudsky ]] || build="$ROOT/build"
fi
build="$(cd "$build" && pwd)"
work="$(mktemp -d /tmp/minimized-cpu.XXXXXX)"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    stop_xvfb
    [[ $wine -eq 1 ]] && wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

if [[ $wine -eq 1 ]]; then
    export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$work/wine"
    unset DISPLAY
    wineboot -i >/dev/null 2>&1
    # The window manager manages Wine's windows, so that it can minimize them.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1
    wineserver -w
fi

# Starts the program in the work folder; its process id.
start_program() {
    local log="$work/$1-$2.log"
    if [[ $wine -eq 1 ]]; then
        (cd "$work" && HOME="$work" exec wine "$build/$1/$1.exe") >"$log" 2>&1 &
        # The program's own process, not Wine's loader.
        local p=""
        for _ in $(seq 100); do
            p=$(pgrep -x "$1.exe" | head -1) && [[ -n $p ]] && break
            sleep 0.1
        done
        echo "$p"
    else
        (cd "$work" && HOME="$work" exec "$build/$1/$1") >"$log" 2>&1 &
        echo $!
    fi
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# share PID SECONDS: the share of one core PID takes over SECONDS, in %.
share() {
    local t0 t1
    t0=$(ticks "$1")
    sleep "$2"
    t1=$(ticks "$1")
    printf "%.1f" "$(echo "scale=3; 100 * ($t1 - $t0) / ($hz * $2)" | bc)"
}

printf '%-10s %-8s %9s %11s %10s\n' program manager shown minimized restored
for program in cloudsky wavefield; do
    for manager in openbox xfwm4; do
        start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
        export DISPLAY=$xvfb_display
        export XDG_CONFIG_HOME="$work/$manager-config" XDG_CACHE_HOME="$work/$manager-cache"
        if [[ $manager == xfwm4 ]]; then
            dbus-run-session -- xfwm4 --compositor=off >/dev/null 2>&1 &
        else
            openbox >/dev/null 2>&1 &
        fi
        pids+=($!)
        sleep 1.5
        pid=$(start_program "$program" "$manager")
        pids+=("$pid")
        window=""
        for _ in $(seq 100); do
            window=$(xdotool search --pid "$pid" 2>/dev/null | tail -1) && [[ -n $window ]] && break
            sleep 0.1
        done
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$program did not start under $manager:" >&2
            cat "$work/$program-$manager.log" >&2
            exit 1
        fi
        shown=$(share "$pid" 3)
        xdotool windowminimize "$window"
        sleep 1
        minimized=$(share "$pid" 10)
        xdotool windowactivate "$window" 2>/dev/null || true
        sleep 1
        restored=$(share "$pid" 3)
        printf '%-10s %-8s %8s%% %10s%% %9s%%\n' "$program" "$manager" "$shown" "$minimized" "$restored"
        kill "${pids[@]}" 2>/dev/null || true
        stop_xvfb
        [[ $wine -eq 1 ]] && wineserver -k 2>/dev/null
        wait 2>/dev/null || true
        pids=()
    done
done

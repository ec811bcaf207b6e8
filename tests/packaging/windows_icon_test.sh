#!/usr/bin/env bash
# shellcheck disable=SC2317  # the checks are functions run through check
# The Windows programs' window icon under Wine:
#   tests/packaging/windows_icon_test.sh WIN_BUILD
# WIN_BUILD is the cross build (build-win). Starts each of curvelab.exe,
# cloudsky.exe and wavefield.exe on a private Xvfb and reads the icons Wine
# gives its X window (_NET_WM_ICON, made from the window class's big and
# small icons): each must be the program's own icon at the system's icon
# sizes (32 and 16 pixels at 96 dpi), pixel for pixel the menu icons of
# packaging/icons, not Windows' generic program icon.
# Uses the Wine prefix in WINEPREFIX when one is set (tools/windows.sh),
# else a fresh one of its own, removed at the end. Prints one line per
# check; exits non-zero if any failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${1:?usage: windows_icon_test.sh WIN_BUILD}")"
PROGRAMS=(curvelab cloudsky wavefield)

source "$ROOT/tests/support/wine.sh"
source "$ROOT/tests/support/check_lines.sh"
source "$ROOT/tests/support/xvfb.sh"
work="$(mktemp -d /tmp/noise-icon.XXXXXX)"
trap 'end_own_wine_prefix; stop_xvfb; rm -rf "$work"' EXIT
given_or_fresh_wine_prefix || { echo "FAIL  Wine prefix"; exit 1; }

start_xvfb || { echo "FAIL  Xvfb did not start"; exit 1; }
export DISPLAY=$xvfb_display
# Wine's programs of the prefix started without a display (its desktop
# among them) would keep every window off this one.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

# The icons of X window $1 as <size>.ppm files in folder $2, one per icon.
icons_of_window() {
    xprop -id "$1" -notype 32c _NET_WM_ICON >"$2/icon.txt" 2>&1 || return 1
    python3 - "$2" <<'EOF'
import re, sys
folder = sys.argv[1]
text = open(folder + "/icon.txt").read()
numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
while len(numbers) >= 2:
    width, height = numbers[0], numbers[1]
    pixels, numbers = numbers[2:2 + width * height], numbers[2 + width * height:]
    rgb = bytearray()
    for argb in pixels:
        rgb += bytes(((argb >> 16) & 255, (argb >> 8) & 255, argb & 255))
    with open("%s/%d.ppm" % (folder, width), "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height) + bytes(rgb))
EOF
}

window_has_program_icon() {
    local program=$1 window="" pid _ size problems=()
    local icons="$work/$program"
    mkdir -p "$icons"
    wine "$build/$program/$program.exe" </dev/null >"$work/$program.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        window="$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
            xprop -id "$w" WM_CLASS 2>/dev/null | grep -qi "\"$program.exe\"" && echo "$w"; done | head -1)"
        [[ -n $window ]] && break
        sleep 0.1
    done
    if [[ -z $window ]]; then
        problems+=("no window of $program.exe")
    else
        sleep 0.5
        icons_of_window "$window" "$icons" || problems+=("no _NET_WM_ICON: $(cat "$icons/icon.txt")")
        for size in 32 16; do
            if [[ ! -f $icons/$size.ppm ]]; then
                problems+=("no ${size}-pixel icon (has: $(cd "$icons" && ls ./*.ppm 2>/dev/null | tr '\n' ' '))")
                continue
            fi
            local differing
            differing="$(compare -metric AE "$ROOT/packaging/icons/hicolor/${size}x$size/apps/$program.png" \
                         "$icons/$size.ppm" null: 2>&1)"
            [[ $differing == 0 ]] || problems+=("the ${size}-pixel icon: $differing pixels differ from the menu icon")
        done
    fi
    wineserver -k 2>/dev/null
    wait "$pid" 2>/dev/null
    [[ ${#problems[@]} -eq 0 ]] || { printf '      %s\n' "${problems[@]}"; return 1; }
}

for program in "${PROGRAMS[@]}"; do
    check "$program.exe: its window shows the program's own icon, 32 and 16 pixels" window_has_program_icon "$program"
done

end_of_checks check

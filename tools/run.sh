#!/usr/bin/env bash
# Builds the suite in Release and starts one program: curvelab (default),
# cloudsky or wavefield. Without a display it runs the program on a virtual
# X server for a few seconds, saves a screenshot and prints its path.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

program="${1:-curvelab}"
case "$program" in
    curvelab|cloudsky|wavefield) ;;
    *) echo "usage: $0 [curvelab|cloudsky|wavefield]" >&2; exit 2 ;;
esac

install_missing_packages
build="$ROOT/build"
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(jobs)" --target "$program" snap

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$build/$program/$program"
fi

shot="$ROOT/out/$program.png"
mkdir -p "$ROOT/out"
echo "No display (DISPLAY is not set): running $program on a virtual X server for a few seconds."
"$build/tools/snap/snap" --seconds 4 --out "$shot" -- "$build/$program/$program"

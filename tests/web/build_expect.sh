#!/usr/bin/env bash
# Builds the browser tests' expectation tool with emcc into one node script:
#   tests/web/build_expect.sh [BUILD_DIR]     (default build-webtests-wasm)
# prints the path of the script (run it as: node SCRIPT ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-webtests-wasm}"
mkdir -p "$build"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

own=("$root/tests/web/expect.cpp" "$root/tests/web/expect_kit.cpp")
units=(
    "$root/common/interpolation.cpp"
    "$root/common/framebuffer.cpp"
    "$root/cloudsky/noise.cpp"
    "$root/cloudsky/sky.cpp"
    "$root/wavefield/field.cpp"
    "$root/wavefield/fieldrows.cpp"
    "$root/wavefield/upscale.cpp"
    "$root/curvelab/explorer.cpp"
)
includes=(-I"$root/kit" -I"$root/common" -I"$root/cloudsky" -I"$root/wavefield" -I"$root/curvelab")
# The project's warnings and floating-point options (CMakeLists.txt): no
# contraction or reassociation, so the numbers are the pages' to the bit.
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
          -ffp-contract=off -fno-fast-math)
# Warnings are errors in this tool's own files, and everywhere when CI is set.
[[ -n "${CI:-}" ]] && warnings+=(-Werror)
objects=()
for source in "${own[@]}" "${units[@]}"; do
    object="$build/$(basename "${source%.cpp}").o"
    strict=()
    [[ " ${own[*]} " == *" $source "* ]] && strict=(-Werror)
    emcc -std=c++17 -O2 "${warnings[@]}" "${strict[@]}" "${includes[@]}" -c "$source" -o "$object" >&2 &
    objects+=("$object")
done
wait_all() { local failed=0; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
wait_all
# NODERAWFS: the tool writes straight into node's files, pipes included.
emcc -O2 "${objects[@]}" \
    -sENVIRONMENT=node -sSINGLE_FILE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 \
    -o "$build/expect.js" >&2
echo "$build/expect.js"

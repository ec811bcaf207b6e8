#!/usr/bin/env bash
# Proves that the WebAssembly build computes the programs' numbers exactly as
# the native x86-64 build does: builds numerics_dump natively (CMake target)
# and with emcc, runs the one directly and the other under node, and compares
# the two dumps byte for byte, section by section (compare_dumps.py).
#
# Usage: tests/numerics/compare_wasm.sh [NATIVE_BUILD_DIR [OUT_DIR]]
#   NATIVE_BUILD_DIR  native CMake build tree, configured here if it is not
#                     yet (default: build-numerics)
#   OUT_DIR           where the wasm dump is built and both dumps are
#                     written (default: build-numerics-wasm)
# Needs emscripten (emcc; the Debian package's node modules are found
# through NODE_PATH=/usr/share/nodejs), node and python3. Exits non-zero when
# a build fails or any result of the programs' units differs (the raw libm
# values, sections libm-*, are reported only: see compare_dumps.py). The two
# dumps (about 250 MB each) are removed when they agree, unless
# NUMERICS_KEEP_DUMPS=1; they are kept for inspection when they do not.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
NATIVE="${1:-$ROOT/build-numerics}"
OUT="${2:-$ROOT/build-numerics-wasm}"
mkdir -p "$OUT"
NATIVE="$(cd "$(dirname "$NATIVE")" && pwd)/$(basename "$NATIVE")"
OUT="$(cd "$OUT" && pwd)"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

echo "== native numerics_dump ($NATIVE)"
[[ -f "$NATIVE/CMakeCache.txt" ]] || cmake -S "$ROOT" -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$NATIVE" --target numerics_dump -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$NATIVE/tests/numerics/numerics_dump" "$OUT/native.dump"

echo "== WebAssembly numerics_dump ($OUT)"
emcc --version | head -n 1
# The same units and warnings as the native build; the C library's rand is
# replaced by the dump's own, as natively.
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
includes=()
for dir in common kit curvelab cloudsky wavefield; do includes+=(-I "$ROOT/$dir"); done
emcc -O2 -std=c11 "${warnings[@]}" -c "$ROOT/tests/numerics/numerics_rand.c" -o "$OUT/numerics_rand.o"
emcc -O2 -std=c++17 "${warnings[@]}" -ffp-contract=off "${includes[@]}" \
    "$ROOT/tests/numerics/numerics_dump.cpp" \
    "$ROOT/common/interpolation.cpp" \
    "$ROOT/curvelab/explorer.cpp" \
    "$ROOT/cloudsky/noise.cpp" "$ROOT/cloudsky/sky.cpp" "$ROOT/cloudsky/skyframes.cpp" \
    "$ROOT/wavefield/field.cpp" "$ROOT/wavefield/fieldrows.cpp" "$ROOT/wavefield/upscale.cpp" \
    "$OUT/numerics_rand.o" \
    -sALLOW_MEMORY_GROWTH=1 -sNODERAWFS=1 -sEXIT_RUNTIME=1 \
    -o "$OUT/numerics_dump.js"
start=$SECONDS
node --no-experimental-fetch "$OUT/numerics_dump.js" "$OUT/wasm.dump"
echo "wasm dump took $((SECONDS - start)) s"

echo "== comparison"
python3 "$ROOT/tests/numerics/compare_dumps.py" "$OUT/native.dump" "$OUT/wasm.dump"
[[ "${NUMERICS_KEEP_DUMPS:-0}" == 1 ]] || rm -f "$OUT/native.dump" "$OUT/wasm.dump"

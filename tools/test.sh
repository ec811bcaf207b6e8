#!/usr/bin/env bash
# Builds everything and runs every test: unit tests and the end-to-end tests,
# which start the real programs on their own virtual X server; then the
# browser road: the site (tools/web.sh --build-only), the browser tests in
# Chromium, Firefox ESR and WebKitGTK (tests/web/run.sh) and the proof that the WebAssembly
# build computes every number as the native one does
# (tests/numerics/compare_wasm.sh).
#   tools/test.sh              the normal build (build/), all tests
#   tools/test.sh --sanitize   an AddressSanitizer + UBSan build (build-sanitize/), unit tests
# Warnings are errors when CI is set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages

options=(-DCMAKE_BUILD_TYPE=Release)
[[ -n "${CI:-}" ]] && options+=(-DNOISE_WERROR=ON)
build="$ROOT/build"
labels=()
if [[ "${1:-}" == "--sanitize" ]]; then
    build="$ROOT/build-sanitize"
    options+=(-DNOISE_SANITIZE=ON -DNOISE_BUILD_BENCH=OFF)
    labels=(-L unit)
fi

cmake -S "$ROOT" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(jobs)"
ctest --test-dir "$build" --output-on-failure -j "$(jobs)" "${labels[@]}"

if [[ "${1:-}" != "--sanitize" ]]; then
    echo "== browser tests"
    WEB_EXPECT_BUILD="$build/web-expect" WEB_BIDI_BUILD="$build/web-bidi" \
        WEB_TEST_ARTEFACTS="$build/web-artefacts" \
        "$ROOT/tests/web/run.sh"
    echo "== WebAssembly numbers against native"
    "$ROOT/tests/numerics/compare_wasm.sh" "$build" "$build/numerics-wasm"
fi

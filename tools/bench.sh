#!/usr/bin/env bash
# Builds the Release tree (build-bench/) and runs the benchmarks: first on
# all cores, then the cloudsky frames again on two cores (taskset -c 0,1),
# then the idle canvas's processor time, then how long a burst of 100 F12
# presses holds up the picture (f12_burst), then what fitting the picture to
# a larger window costs each present (picture_scaler_bench), then how long
# the window's presents hold up the program's refresh at 1x and 2x
# (present_stall) and what one present costs the window thread
# (window_painter_bench), then what
# minimized cloudsky and wavefield take (tools/minimized_cpu.sh, on Xvfb
# servers of its own under openbox and xfwm4). Without a
# display a private Xvfb is started (xvfb-run -a). Extra arguments go to noise_bench, e.g.
#   tools/bench.sh --benchmark_repetitions=9
# Figures: the median of the repetitions, as printed at the end of each run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages

build="$ROOT/build-bench"
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOISE_BUILD_TESTS=OFF -DNOISE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(jobs)" --target noise_bench idle_canvas_cpu f12_burst picture_scaler_bench \
    present_stall window_painter_bench cloudsky wavefield

run() {
    if [[ -n "${DISPLAY:-}" ]]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}

echo "== all $(nproc) cores"
run "$build/bench/noise_bench" "$@"
echo "== 2 cores (taskset -c 0,1): cloudsky frames"
run taskset -c 0,1 "$build/bench/noise_bench" --benchmark_filter='Cloudsky|RandDraws' "$@"
echo "== idle canvas"
run "$build/bench/idle_canvas_cpu" 10
echo "== F12 burst"
run "$build/bench/f12_burst" 100
echo "== the picture fitted to larger windows"
"$build/bench/picture_scaler_bench"
echo "== the program's refresh while the window presents, at 1x and 2x"
run "$build/bench/present_stall" 5
NOISE_SCALE=2 run "$build/bench/present_stall" 5
echo "== one present of the window thread, at 1x and 2x"
run "$build/bench/window_painter_bench"
echo "== minimized programs"
"$ROOT/tools/minimized_cpu.sh" "$build"

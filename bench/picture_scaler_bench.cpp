// What fitting the canvas's picture to a larger window costs the window
// thread at each present: an 800x600 picture drawn into the window's
// buffer at 2x and 3x (exact blocks), and smoothly into a maximized
// 1920x1080 and a full-screen 3840x2160 window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "picture_scaler.h"

namespace {

void fitted(benchmark::State& state) {
    const int clientWidth = static_cast<int>(state.range(0));
    const int clientHeight = static_cast<int>(state.range(1));
    constexpr int kWidth = 800, kHeight = 600;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth * kHeight));
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint32_t>(i * 2654435761u) >> 8;
    kit::PictureScaler scaler;
    for (auto _ : state) {
        const void* shown = scaler.compose(picture.data(), kWidth * 4, kWidth, kHeight, clientWidth, clientHeight);
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * clientWidth * clientHeight);
}

BENCHMARK(fitted)
    ->Args({1600, 1200})   // 2x: exact blocks
    ->Args({2400, 1800})   // 3x
    ->Args({1920, 1080})   // maximized on a 1080p screen: smooth
    ->Args({3840, 2160})   // full screen at 4K: smooth
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

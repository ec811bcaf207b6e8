// What one present costs the window thread: an 800x600 picture painted
// into an SDL window through the canvas's painter (window_painter.h), as
// it is at 1x, and fitted into a 1600x1200 window at 2x (exact blocks),
// on the X server that DISPLAY names (see tools/bench.sh).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "window_painter.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

void present(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    SDL_Window* window = SDL_CreateWindow("window_painter_bench", 0, 0, kWidth * scale, kHeight * scale, SDL_WINDOW_SHOWN);
    if (!window) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth * kHeight));
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint32_t>(i * 2654435761u) >> 8;
    {
        kit::WindowPainter painter;
        std::string error;
        if (!painter.open(window, kWidth * scale, kHeight * scale, kit::WindowPainter::Path::renderer, error)) {
            state.SkipWithError(error.c_str());
        } else {
            for (auto _ : state) {
                if (!painter.paintFitted(picture.data(), kWidth * 4, kWidth, kHeight, [] {}, error)) {
                    state.SkipWithError(error.c_str());
                    break;
                }
            }
        }
    }
    SDL_DestroyWindow(window);
}

BENCHMARK(present)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_painter_bench: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}

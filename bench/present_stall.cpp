// How long the window's presents hold up the program's refresh. Opens an
// 800 x 600 canvas (at the desktop's scale: NOISE_SCALE=2 gives a window
// of 1600 x 1200 whose every present fits the picture to it) and draws as
// wavefield does: each frame a bitmap copy of the whole picture between
// beginDrawing and endDrawing, whose refresh copies the surface into the
// display buffer the window thread paints from (the frame buffer's
// presentFrame, as the program does). Prints the frames a second and how
// long endDrawing took: median, 90th and 99th percentile, longest.
//   present_stall [seconds]   (default 5; needs DISPLAY, see tools/bench.sh)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framebuffer.h"
#include "kit.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[i];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    createFrameBuffer(kWidth, kHeight, "present_stall");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the window settle

    std::vector<double> refreshMs;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::uint8_t shade = 0;
    while (Clock::now() < end) {
        beginDrawing();
        std::fill(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.size, shade++);
        presentFrame();
        const auto before = Clock::now();
        endDrawing();
        refreshMs.push_back(Ms(Clock::now() - before).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%zu frames in %.2f s: %.0f frames a second\n", refreshMs.size(), elapsed,
                static_cast<double>(refreshMs.size()) / elapsed);
    std::printf("endDrawing: median %.3f ms, 90th %.3f ms, 99th %.3f ms, longest %.3f ms\n",
                percentile(refreshMs, 0.5), percentile(refreshMs, 0.9), percentile(refreshMs, 0.99),
                percentile(refreshMs, 1.0));
    std::fflush(stdout);
    _exit(0);
}

// What cloudsky shows, as its end-to-end tests check it on every road: the
// frames of the sky its pinned seed gives, in order, recomputed with the
// program's own code, to tell which one a screenshot (in program pixels)
// shows exactly.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "noise.h"
#include "sky.h"
#include "xharness.h"

namespace e2e {
namespace cloudsky {

// The calendar time the program sees, and so its seed.
constexpr long long kPinnedTime = 1234567890;

// When to give up looking for a match. The program runs its frames as fast
// as the machine allows (a few hundred per second on a fast one) and this
// test recomputes them with the same code at a similar speed, so the frames
// the program reached by the screenshots are found after roughly the time
// it took to reach them. The limits are generous: a frame count no run
// reaches within the second of the screenshots, and a budget of computing
// time that only a wrong picture exhausts.
constexpr int kFrameLimit = 5000;
constexpr auto kSearchBudget = std::chrono::seconds(25);

// The frames the program shows, in order: frame k is drawn from the
// generator as it stands after frames 1 ... k - 1.
class FrameSequence {
public:
    FrameSequence() : field_(static_cast<std::size_t>(kSkyWidth) * kSkyHeight) {
        std::srand(static_cast<unsigned>(kPinnedTime));
    }

    // Computes the next frame; returns its number (1 for the first).
    int next() {
        sumOctaves(kSkyWidth, kSkyHeight, field_.data());
        return ++count_;
    }

    // True when the screenshot shows the last computed frame exactly; the
    // first differing pixel is described in `difference` otherwise.
    bool shows(const xh::Image& shot, std::string& difference) const {
        for (int y = 0; y < kSkyHeight; ++y)
            for (int x = 0; x < kSkyWidth; ++x) {
                const SkyColor c = skyColor(field_[static_cast<std::size_t>(y) * kSkyWidth + x]);
                const xh::Rgb seen = shot.pixel(x, y);
                if (seen.r != c.red || seen.g != c.green || seen.b != c.blue) {
                    difference = "pixel (" + std::to_string(x) + "," + std::to_string(y) +
                                 ") is " + std::to_string(seen.r) + "," + std::to_string(seen.g) +
                                 "," + std::to_string(seen.b) + ", frame " +
                                 std::to_string(count_) + " has " + std::to_string(c.red) + "," +
                                 std::to_string(c.green) + "," + std::to_string(c.blue);
                    return false;
                }
            }
        return true;
    }

private:
    std::vector<std::uint8_t> field_;
    int count_ = 0;
};

// A frame of the sky is on the window: sky colours have green >= 180,
// while the canvas starts black.
inline bool showsSky(const xh::Image& shot) {
    return !shot.empty() && shot.pixel(0, 0).g >= 180 && shot.pixel(767, 511).g >= 180;
}

}  // namespace cloudsky
}  // namespace e2e

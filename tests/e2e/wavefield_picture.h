// What wavefield shows, as its end-to-end tests check it on every road: the
// frames its pinned seed gives, recomputed with the program's own code, and
// its frame-rate text in the top-left corner; screenshots in program pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "field.h"
#include "framebuffer.h"
#include "xharness.h"

namespace e2e {
namespace wavefield {

// The calendar time the program sees, and so its seed.
constexpr long long kPinnedTime = 1600000000;

constexpr int kPeriod = 360;  // frames per cycle of the animation

// The frame-rate text covers part of this corner; the rest of the canvas
// shows the blue bytes of the frame alone.
constexpr int kTextRight = 120;
constexpr int kTextBottom = 30;

inline bool compared(int x, int y) {
    if (x < kTextRight && y < kTextBottom) return false;
    return !(x == 0 && y == kPictureHeight - 1);  // pixel 0 receives no sample
}

// The blue byte the frame buffer holds for canvas pixel (x, y).
inline std::uint8_t blueAt(const std::uint8_t* pixels, int x, int y) {
    return pixels[3 * ((kPictureHeight - 1 - y) * kPictureWidth + x)];
}

// The frames the program computes, frame number by frame number, and a
// quick way to find which one a screenshot shows.
//
// A frame differs from the one a whole cycle earlier only in the last bit of
// a few sines (angles at multiples of 30 degrees), so a screenshot is first
// matched approximately against a fingerprint of each of the 360 frames of
// the cycle, then exactly against the frames of the matching phase of the
// cycle: r, r + 360, r + 720, ...
class FrameFinder {
public:
    FrameFinder() : phases_(kCellCount), values_(kCellCount) {
        initFrameBuffer(kPictureWidth, kPictureHeight);
        std::srand(static_cast<unsigned>(kPinnedTime));
        fillPhases(phases_.data());
        for (int y = kTextBottom + 3; y < kPictureHeight; y += 37)
            for (int x = (y * 7) % 29; x < kPictureWidth; x += 29) probes_.push_back({x, y});
        fingerprints_.resize(kPeriod);
        for (int r = 1; r <= kPeriod; ++r) {
            compute(r);
            for (const auto& p : probes_)
                fingerprints_[r - 1].push_back(blueAt(frameBuffer.pixels, p.x, p.y));
        }
    }

    // The frame numbers of the different phases of the cycle that equal the
    // screenshot exactly (blue bytes outside the text corner), looking at
    // frame numbers from `from` up to `limit`: for each phase the lowest
    // such number, since a frame may equal the one a whole cycle earlier.
    // `detail` tells what was found otherwise.
    std::vector<int> matches(const xh::Image& shot, int limit, std::string& detail, int from = 1) {
        std::vector<int> found;
        int bestScore = -1;
        for (int r = 1; r <= kPeriod; ++r) {
            int score = 0;
            for (std::size_t i = 0; i < probes_.size(); ++i)
                if (shot.pixel(probes_[i].x, probes_[i].y).b == fingerprints_[r - 1][i]) ++score;
            bestScore = std::max(bestScore, score);
            if (score * 10 < static_cast<int>(probes_.size()) * 9) continue;
            const int start = from <= r ? r : r + (from - r + kPeriod - 1) / kPeriod * kPeriod;
            for (int f = start; f <= limit; f += kPeriod) {
                compute(f);
                if (equals(shot, detail)) {
                    found.push_back(f);
                    break;
                }
            }
        }
        if (found.empty())
            detail = "best fingerprint " + std::to_string(bestScore) + " of " +
                     std::to_string(probes_.size()) + "; " + detail;
        return found;
    }

private:
    struct Probe {
        int x;
        int y;
    };

    void compute(int frameNumber) {
        updateField(phases_.data(), values_.data(), frameNumber);
        upscaleField(values_.data());
    }

    bool equals(const xh::Image& shot, std::string& detail) const {
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                if (!compared(x, y)) continue;
                const std::uint8_t expected = blueAt(frameBuffer.pixels, x, y);
                if (shot.pixel(x, y).b != expected) {
                    detail = "pixel (" + std::to_string(x) + "," + std::to_string(y) +
                             ") blue " + std::to_string(shot.pixel(x, y).b) + ", expected " +
                             std::to_string(expected);
                    return false;
                }
            }
        return true;
    }

    std::vector<std::int32_t> phases_;
    std::vector<std::int32_t> values_;
    std::vector<Probe> probes_;
    std::vector<std::vector<std::uint8_t>> fingerprints_;
};

// White frame-rate text in the top-left corner: its pixels have red and
// green far above anything else in the picture.
inline int textPixels(const xh::Image& shot) {
    int count = 0;
    for (int y = 0; y < kTextBottom; ++y)
        for (int x = 0; x < kTextRight; ++x) {
            const xh::Rgb c = shot.pixel(x, y);
            if (c.r > 200 && c.g > 200) ++count;
        }
    return count;
}

}  // namespace wavefield
}  // namespace e2e

// End-to-end tests of wavefield: the real program on a private X server with
// its clock pinned, so its phases are known and every frame it shows can be
// recomputed here with the program's own field and upscaler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "close_check.h"
#include "field.h"
#include "framebuffer.h"
#include "xharness.h"

namespace {

// The calendar time the program sees, and so its seed.
constexpr long long kPinnedTime = 1600000000;

constexpr int kPeriod = 360;  // frames per cycle of the animation

// The frame-rate text covers part of this corner; the rest of the canvas
// shows the blue bytes of the frame alone.
constexpr int kTextRight = 120;
constexpr int kTextBottom = 30;

bool compared(int x, int y) {
    if (x < kTextRight && y < kTextBottom) return false;
    return !(x == 0 && y == kPictureHeight - 1);  // pixel 0 receives no sample
}

// The blue byte the frame buffer holds for canvas pixel (x, y).
std::uint8_t blueAt(const std::uint8_t* pixels, int x, int y) {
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
    // frame numbers up to `limit`. `detail` tells what was found otherwise.
    std::vector<int> matches(const xh::Image& shot, int limit, std::string& detail) {
        std::vector<int> found;
        int bestScore = -1;
        for (int r = 1; r <= kPeriod; ++r) {
            int score = 0;
            for (std::size_t i = 0; i < probes_.size(); ++i)
                if (shot.pixel(probes_[i].x, probes_[i].y).b == fingerprints_[r - 1][i]) ++score;
            bestScore = std::max(bestScore, score);
            if (score * 10 < static_cast<int>(probes_.size()) * 9) continue;
            for (int f = r; f <= limit; f += kPeriod) {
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
int textPixels(const xh::Image& shot) {
    int count = 0;
    for (int y = 0; y < kTextBottom; ++y)
        for (int x = 0; x < kTextRight; ++x) {
            const xh::Rgb c = shot.pixel(x, y);
            if (c.r > 200 && c.g > 200) ++count;
        }
    return count;
}

class WavefieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<xh::XvfbServer>();
        program_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{WAVEFIELD_PROGRAM},
            xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, kPinnedTime,
                                     {{"DISPLAY", server_->display()}}));
        started_ = std::chrono::steady_clock::now();
        canvas_ = e2e::expectCanvas(*server_, *program_, "Perlin noise demo", kPictureWidth,
                                    kPictureHeight);
        ASSERT_NE(canvas_, static_cast<Window>(None));
    }

    // A screenshot once the first frame, with its text, is on the window.
    xh::Image firstFrame() {
        xh::Image shot;
        const bool shown = xh::waitFor(
            [&] {
                shot = xh::screenshot(server_->connection(), canvas_);
                return !shot.empty() && textPixels(shot) > 0;
            },
            20000, 10);
        if (!shown)
            ADD_FAILURE() << "no frame with its frame-rate text appears; see "
                          << e2e::saveArtefact(shot, "wavefield-no-frame");
        return shot;
    }

    // A bound on the frame number the program can have reached now: far
    // more frames per millisecond than any machine draws.
    int frameLimit() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started_)
                            .count();
        return static_cast<int>(std::min<long long>(20 * (ms + 1000), 1000000));
    }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::ProgramProcess> program_;
    std::chrono::steady_clock::time_point started_;
    Window canvas_ = None;
};

TEST_F(WavefieldTest, ShowsWholeRecomputedFramesWithTheFrameRate) {
    FrameFinder finder;
    const xh::Image first = firstFrame();
    ASSERT_FALSE(HasFailure());
    e2e::saveArtefact(first, "wavefield-frame");
    EXPECT_GE(textPixels(first), 20) << "the frame-rate text is missing";

    // Every screenshot is exactly one frame: a mix of two frames, or a frame
    // without its finished picture, would equal none.
    for (int shotIndex = 0; shotIndex < 10; ++shotIndex) {
        const xh::Image shot =
            shotIndex == 0 ? first : xh::screenshot(server_->connection(), canvas_);
        ASSERT_FALSE(shot.empty());
        std::string detail;
        const std::vector<int> found = finder.matches(shot, frameLimit(), detail);
        if (found.size() != 1) {
            ADD_FAILURE() << "screenshot " << shotIndex << " equals " << found.size()
                          << " frames of the cycle (" << detail << "); see "
                          << e2e::saveArtefact(shot, "wavefield-mismatch-" +
                                                         std::to_string(shotIndex));
        } else {
            std::printf("screenshot %d shows frame %d\n", shotIndex, found[0]);
        }
        EXPECT_GT(textPixels(shot), 0) << "screenshot " << shotIndex << " lacks its text";
        xh::sleepMs(70);
    }
}

TEST_F(WavefieldTest, ClosingAsksAndCancelKeepsItRunning) {
    ASSERT_FALSE(firstFrame().empty());
    Display* d = server_->connection();
    e2e::expectCloseConfirmation(*server_, *program_, canvas_,
                                 e2e::canonicalPath(WAVEFIELD_PROGRAM), "wavefield", [&] {
                                     // Still animating: the picture moves on.
                                     const xh::Image now = xh::screenshot(d, canvas_);
                                     return xh::waitFor(
                                         [&] {
                                             const xh::Image next = xh::screenshot(d, canvas_);
                                             if (next.empty()) return false;
                                             for (int y = kTextBottom; y < kPictureHeight; y += 7)
                                                 for (int x = 0; x < kPictureWidth; x += 7)
                                                     if (next.pixel(x, y).b != now.pixel(x, y).b)
                                                         return true;
                                             return false;
                                         },
                                         10000, 50);
                                 });
}

}  // namespace

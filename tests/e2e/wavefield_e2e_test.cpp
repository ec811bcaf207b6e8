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
#include "wavefield_picture.h"
#include "xharness.h"

namespace {

using namespace e2e::wavefield;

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

}  // namespace

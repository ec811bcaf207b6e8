// The real wavefield rests while minimized, under openbox and xfwm4: with
// its clock pinned every frame it shows is known (wavefield_picture.h), so
// the frame shown before the window is minimized and the first one shown
// after it is restored tell how far the program went meanwhile. It goes on
// with the next frames, but only as many as the time the window was shown
// allows: the seconds it spent minimized add none.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "close_check.h"
#include "wavefield_picture.h"
#include "xharness.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::wavefield::FrameFinder;

struct Manager {
    const char* name;
};

void PrintTo(const Manager& m, std::ostream* out) { *out << m.name; }

double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

class RestingWavefield : public testing::TestWithParam<Manager> {
protected:
    void SetUp() override {
        xh::installQuietErrorHandler();
        server_ = std::make_unique<xh::XvfbServer>();
        manager_ = std::make_unique<xh::WindowManager>(*server_, GetParam().name);
        started_ = Clock::now();
        program_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{WAVEFIELD_PROGRAM},
            xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, e2e::wavefield::kPinnedTime, {{"DISPLAY", server_->display()}}));
        const std::optional<Window> canvas = xh::findWindowByPid(d(), program_->pid(), 20000);
        ASSERT_TRUE(canvas) << "no canvas appeared";
        canvas_ = *canvas;
    }

    Display* d() const { return server_->connection(); }

    // The frame the window shows now, and when it was taken; 0 when the
    // screenshot is none of the frames. A frame may equal the one a whole
    // cycle earlier: it is taken as the lowest number from `from` on.
    int frameNow(Clock::time_point& at, int from) {
        const xh::Image shot = xh::screenshot(d(), canvas_);
        at = Clock::now();
        if (shot.width() != kPictureWidth) return 0;
        std::string detail;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
        const std::vector<int> found =
            finder_.matches(shot, static_cast<int>(std::min<long long>(20 * (ms + 1000), 1000000)), detail, from);
        return found.size() == 1 ? found[0] : 0;
    }

    // The next frame the window shows that is one of the frames, numbered
    // from `from` on (the program never goes back).
    int nextFrame(Clock::time_point& at, int from = 1) {
        int frame = 0;
        xh::waitFor([&] { return (frame = frameNow(at, from)) > 0; }, 10000, 20);
        return frame;
    }

    FrameFinder finder_;
    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::WindowManager> manager_;
    std::unique_ptr<xh::ProgramProcess> program_;
    Clock::time_point started_;
    Window canvas_ = 0;
};

TEST_P(RestingWavefield, GoesOnWithItsNextFramesAndNoneForTheMinimizedTime) {
    // The pace while shown.
    Clock::time_point t1, t2;
    const int f1 = nextFrame(t1);
    ASSERT_GT(f1, 0) << "the window shows none of the frames";
    xh::sleepMs(1000);
    const int f2 = nextFrame(t2, f1);
    ASSERT_GT(f2, f1) << "the program does not go on while shown";
    const double pace = (f2 - f1) / secondsBetween(t1, t2);

    Clock::time_point before;
    const int last = nextFrame(before, f2);
    ASSERT_GE(last, f2);
    xh::minimizeWindow(d(), canvas_);
    ASSERT_TRUE(xh::waitFor([&] { return xh::isMinimized(d(), canvas_); }, 5000)) << "not minimized";
    const Clock::time_point minimized = Clock::now();
    xh::sleepMs(2500);
    const Clock::time_point restoring = Clock::now();
    xh::activateWindow(d(), canvas_);
    ASSERT_TRUE(xh::waitFor([&] { return !xh::isMinimized(d(), canvas_) && xh::isViewable(d(), canvas_); }, 5000));
    Clock::time_point after;
    const int first = nextFrame(after, last);
    ASSERT_GT(first, 0) << "the restored window shows none of the frames";

    // Shown for (after - before) less the minimized span; the frames made
    // in that time at the pace seen, with half a second to spare.
    const double shownSeconds = secondsBetween(before, after) - secondsBetween(minimized, restoring);
    const double allowed = pace * (shownSeconds + 0.5);
    std::printf("pace %.0f frames/s; frame %d before, %d after; %.2f s minimized, %.2f s shown: %.0f frames allowed\n",
                pace, last, first, secondsBetween(minimized, restoring), shownSeconds, allowed);
    EXPECT_GT(first, last) << "the program did not go on";
    EXPECT_LT(first - last, allowed) << "the program made frames while minimized";
    // And it keeps going.
    Clock::time_point later;
    xh::sleepMs(300);
    EXPECT_GT(nextFrame(later, first), first);
}

INSTANTIATE_TEST_SUITE_P(Managers, RestingWavefield, testing::Values(Manager{"openbox"}, Manager{"xfwm4"}),
                         [](const testing::TestParamInfo<Manager>& m) { return std::string(m.param.name); });

}  // namespace

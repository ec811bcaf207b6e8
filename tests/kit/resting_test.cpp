// The program rests while its canvas is minimized: a drawing loop in the
// test process (the program) numbers its frames and paints each in a colour
// of its own; under a real window manager (openbox, xfwm4) on Xvfb the
// canvas is minimized as its minimize button does it. The loop stops at its
// next refresh point and stays there, and once the window is restored it
// goes on with the next frame, which the window shows. A close request on
// the minimized canvas restores it and asks; Cancel lets the program go on.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kit.h"
#include "xharness.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Frame f's colour: 0x00BBGGRR with the frame number in red and green.
KitColor colourOf(long f) { return static_cast<KitColor>((f & 0xFF) | ((f >> 8) & 0xFF) << 8 | 0x800000); }
long frameOfColour(xh::Rgb c) { return c.b == 0x80 ? c.r | c.g << 8 : -1; }

struct Manager {
    const char* name;
};

void PrintTo(const Manager& m, std::ostream* out) { *out << m.name; }

// One server, window manager, canvas and drawing loop per test process
// (ctest runs each case in a process of its own). The server and the
// manager stay until the process ends: the kit's window thread would take
// the server's end for a lost display.
class Resting : public testing::TestWithParam<Manager> {
protected:
    void SetUp() override {
        if (!managerName.empty()) {
            if (managerName != GetParam().name) GTEST_SKIP() << "one window manager a process: run the cases alone";
            return;
        }
        managerName = GetParam().name;
        xh::installQuietErrorHandler();
        server = new xh::XvfbServer();
        new xh::WindowManager(*server, managerName);
        setenv("DISPLAY", server->display().c_str(), 1);
        ASSERT_TRUE(createCanvas(kWidth, kHeight, true));
        const std::optional<Window> found = xh::findWindowByPid(d(), getpid(), 10000);
        ASSERT_TRUE(found);
        canvas_ = *found;
        // The program: frame after frame, each whole at its endDrawing.
        program = std::thread([] {
            for (long f = 1; !stop.load(); ++f) {
                beginDrawing();
                txSetFillColor(colourOf(f));
                txClear();
                endDrawing();
                frames_.store(f);
                canvasSleep(2);
            }
        });
        ASSERT_TRUE(xh::waitFor([&] { return frames_.load() > 20; }, 10000));
        ASSERT_TRUE(xh::waitFor([&] { return shownFrame() > 0; }, 10000)) << "the window shows no frame";
    }

    static void TearDownTestSuite() {
        stop.store(true);
        if (program.joinable()) program.join();
    }

    static Display* d() { return server->connection(); }

    // The frame the window shows, -1 when it shows none of the loop's.
    static long shownFrame() {
        const xh::Image shot = xh::screenshot(d(), canvas_);
        return shot.empty() ? -1 : frameOfColour(shot.pixel(kWidth / 2, kHeight / 2));
    }

    // Minimizes the canvas and waits until the loop has come to rest;
    // returns the last frame it finished.
    long minimizeAndRest() {
        xh::minimizeWindow(d(), canvas_);
        EXPECT_TRUE(xh::waitFor([&] { return xh::isMinimized(d(), canvas_); }, 5000)) << "not minimized";
        // At rest: the count stands still.
        long last = frames_.load();
        EXPECT_TRUE(xh::waitFor(
            [&] {
                const long before = frames_.load();
                xh::sleepMs(100);
                last = frames_.load();
                return last == before;
            },
            5000, 1))
            << "the loop goes on while minimized";
        return last;
    }

    static std::string managerName;
    static xh::XvfbServer* server;
    static Window canvas_;
    static std::atomic<long> frames_;
    static std::atomic<bool> stop;
    static std::thread program;
};

std::string Resting::managerName;
xh::XvfbServer* Resting::server = nullptr;
Window Resting::canvas_ = 0;
std::atomic<long> Resting::frames_{0};
std::atomic<bool> Resting::stop{false};
std::thread Resting::program;

TEST_P(Resting, AMinimizedProgramRestsAndGoesOnWithTheNextFrame) {
    const long before = shownFrame();
    ASSERT_GT(before, 0) << "the window shows none of the loop's frames";
    const long rested = minimizeAndRest();
    // Held there for a while: not one frame more.
    xh::sleepMs(1000);
    EXPECT_EQ(frames_.load(), rested) << "frames were made while minimized";

    xh::activateWindow(d(), canvas_);
    ASSERT_TRUE(xh::waitFor([&] { return !xh::isMinimized(d(), canvas_) && xh::isViewable(d(), canvas_); }, 5000));
    // It goes on: the next frame, then more; the window shows them.
    ASSERT_TRUE(xh::waitFor([&] { return frames_.load() > rested; }, 5000)) << "the loop did not go on";
    EXPECT_TRUE(xh::waitFor([&] { return shownFrame() > rested; }, 5000))
        << "the window shows frame " << shownFrame() << ", rested after " << rested;
    EXPECT_TRUE(xh::waitFor([&] { return frames_.load() > rested + 20; }, 5000));
}

TEST_P(Resting, ACloseRequestOnTheMinimizedCanvasRestoresItAndAsks) {
    const long rested = minimizeAndRest();
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    xh::requestClose(d(), canvas_);
    const std::optional<Window> box =
        xh::findMessageBox(d(), getpid(), std::string(path, static_cast<std::size_t>(n)), canvas_, 10000);
    ASSERT_TRUE(box) << "no close question";
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isMinimized(d(), canvas_) && xh::isViewable(d(), canvas_); }, 5000))
        << "the canvas stays minimized under its question";
    // Restored, the program goes on while it asks; Cancel keeps it going.
    EXPECT_TRUE(xh::waitFor([&] { return frames_.load() > rested; }, 5000));
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d()) == *box; }, 5000)) << "the question has no focus";
    xh::tapKey(d(), XK_Escape);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d(), *box); }, 5000)) << "the question stays";
    const long after = frames_.load();
    EXPECT_TRUE(xh::waitFor([&] { return frames_.load() > after + 10; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Managers, Resting, testing::Values(Manager{"openbox"}, Manager{"xfwm4"}),
                         [](const testing::TestParamInfo<Manager>& m) { return std::string(m.param.name); });

}  // namespace

// End-to-end tests of curvelab: the real program on a private X server,
// driven with real keyboard and mouse events and checked through
// screenshots of its window.
// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "close_check.h"
#include "curvelab_picture.h"
#include "drag.h"
#include "files.h"
#include "xharness.h"

namespace {

using namespace e2e::curvelab;

class CurvelabTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<xh::XvfbServer>();
        program_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{CURVELAB_PROGRAM},
            xh::Environment{{"DISPLAY", server_->display()}});
        canvas_ = e2e::expectCanvas(*server_, *program_, "curvelab", kWidth, kHeight);
        ASSERT_NE(canvas_, static_cast<Window>(None));
    }

    Display* display() const { return server_->connection(); }

    // Polls screenshots until one shows the frame described (points at h,
    // the method's curve, the caption when expected); records a failure
    // with the last screenshot saved when none does within the timeout.
    xh::Image expectFrame(const Heights& h, int mode, bool caption, const std::string& name,
                          int timeoutMs = 5000) {
        xh::Image shot;
        std::string problems;
        xh::waitFor(
            [&] {
                shot = xh::screenshot(display(), canvas_);
                if (shot.width() != kWidth || shot.height() != kHeight) {
                    problems = "no screenshot of the canvas";
                    return false;
                }
                problems = frameProblems(shot, h, mode, caption);
                return problems.empty();
            },
            timeoutMs, 30);
        if (!problems.empty()) {
            ADD_FAILURE() << name << ": " << problems << " see "
                          << e2e::saveArtefact(shot, "curvelab-" + name);
        }
        return shot;
    }

    // Holds the space bar until the window shows the frame without its
    // caption, checks it stays so, then releases the bar.
    void pressSpace(const Heights& h, int modeWhileHeld, const std::string& name) {
        xh::focusWindow(display(), canvas_);
        xh::sleepMs(30);
        xh::pressKey(display(), XK_space);
        expectFrame(h, modeWhileHeld, false, name + "-held");
        xh::sleepMs(200);
        expectFrame(h, modeWhileHeld, false, name + "-still-held", 100);
        xh::releaseKey(display(), XK_space);
    }

    // The verbs of a drag over the canvas: XTEST's pointer and left button
    // (`press` false leaves the button up), the canvas's screenshot.
    xh::DragHand hand(bool press = true) {
        return {[this](xh::ProgramPoint p) { xh::movePointer(display(), canvas_, p.x, p.y); },
                [this, press] {
                    if (press) xh::pressButton(display(), 1);
                },
                [this, press] {
                    if (press) xh::releaseButton(display(), 1);
                },
                [this] { return xh::screenshot(display(), canvas_); }};
    }

    // Drags point `index` of the frame at h from its place along the
    // pointer's path, waiting up to timeoutMs at each step; "" when it
    // followed, else where it stopped.
    std::string drag(const Heights& h, int index, const std::vector<xh::ProgramPoint>& path, bool press = true,
                     int timeoutMs = 10000) {
        return xh::dragThrough(
            hand(press), {model::markerX(index), model::markerY(h, index)}, path,
            [&](const xh::Image& shot, xh::ProgramPoint p) { return draggedFrameProblems(shot, h, index, p.y, 0); },
            timeoutMs);
    }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::ProgramProcess> program_;
    Window canvas_ = None;
};

TEST_F(CurvelabTest, FirstFramesShowLinearCurveThroughUnseededPoints) {
    const Heights h = startingHeights();
    const xh::Image shot = expectFrame(h, 0, true, "start");
    EXPECT_EQ(backgroundProblems(shot), "") << e2e::saveArtefact(shot, "curvelab-background");
    e2e::saveArtefact(shot, "curvelab-start");
    // The program keeps showing the same frame: nothing moves by itself.
    xh::sleepMs(300);
    expectFrame(h, 0, true, "later");
}

TEST_F(CurvelabTest, SpaceBarStepsThroughMethodsOnePerPress) {
    const Heights h = startingHeights();
    const xh::Image linear = expectFrame(h, 0, true, "linear");
    const xh::Image linearCaption = captionCorner(linear);

    std::vector<xh::Image> captions{linearCaption};
    for (int press = 1; press <= 3; ++press) {
        const int before = (press - 1) % 3;
        const int after = press % 3;
        const std::string name = std::string("press") + std::to_string(press);
        // While held, the frame stands still with the old method's curve.
        pressSpace(h, before, name);
        expectFrame(h, after, true, name + "-released");
        // Exactly one step, however long the frames run afterwards.
        xh::sleepMs(400);
        const xh::Image settled = expectFrame(h, after, true, name + "-settled", 200);
        captions.push_back(captionCorner(settled));
        if (after == 2) e2e::saveArtefact(settled, "curvelab-cubic");
        if (HasFailure()) return;
    }
    // The three captions differ; after three presses the first comes back.
    EXPECT_FALSE(xh::samePicture(captions[0], captions[1])) << "linear and cosine captions look alike";
    EXPECT_FALSE(xh::samePicture(captions[1], captions[2])) << "cosine and cubic captions look alike";
    EXPECT_FALSE(xh::samePicture(captions[0], captions[2])) << "linear and cubic captions look alike";
    EXPECT_TRUE(xh::samePicture(captions[0], captions[3])) << "the linear caption differs after a cycle";
}

TEST_F(CurvelabTest, LeftButtonDragsAPointAndTheCurveFollows) {
    Heights h = startingHeights();
    expectFrame(h, 0, true, "before-drag");
    Display* d = display();

    const int index = 5;
    const int cx = model::markerX(index);
    const int cy = model::markerY(h, index);
    // Move far enough to leave the old disc, staying clear of the caption
    // and of the bottom edge.
    const int target = cy > 300 ? cy - 150 : cy + 150;

    // Five steps, the pointer a pixel to the side on every other one: the
    // point keeps its column.
    std::vector<xh::ProgramPoint> path;
    for (int step = 1; step <= 5; ++step) path.push_back({cx + step % 2, cy + (target - cy) * step / 5});
    EXPECT_EQ(drag(h, index, path), "");
    h[index] = kHeight - target;

    // Released and moved away, the point stays where it was dropped, and
    // the curve through it follows for another method too: the space bar's
    // press comes after the move, so the frames from the held bar on show
    // what the program made of it.
    xh::movePointer(d, canvas_, 600, 560);
    e2e::saveArtefact(expectFrame(h, 0, true, "dropped"), "curvelab-dropped");
    pressSpace(h, 0, "dropped-press");
    expectFrame(h, 1, true, "dropped-cosine");
}

TEST_F(CurvelabTest, DragPastTheTopEdgeLeavesThePointOnTheCanvas) {
    Heights h = startingHeights();
    expectFrame(h, 0, true, "before-edge-drag");
    Display* d = display();
    const int index = 7;
    const int cx = model::markerX(index);
    const int cy = model::markerY(h, index);

    // Up to the top rows, then past the edge, and the button released there.
    std::vector<xh::ProgramPoint> path;
    for (int y : {cy * 2 / 3, cy / 3, 10, 2, -30, -80}) path.push_back({cx, y});
    EXPECT_EQ(drag(h, index, path), "");
    // The window last saw the pointer above its top edge: the point stands
    // on row 0 and does not follow the pointer back in (the space bar's
    // press, after the move, shows the frame once the program saw it).
    xh::movePointer(d, canvas_, 600, 560);
    h[index] = kHeight;
    pressSpace(h, 0, "edge-dropped-press");
    e2e::saveArtefact(expectFrame(h, 1, true, "edge-dropped"), "curvelab-edge-dropped");
}

// The drag's waits see what the window shows: without the press the point
// stays, and the drag stops at its first step, the two-pixel move.
TEST_F(CurvelabTest, ADragWithoutItsPressStopsAtItsFirstStep) {
    const Heights h = startingHeights();
    expectFrame(h, 0, true, "before-unpressed-drag");
    const int index = 5;
    const int cy = model::markerY(h, index);
    const std::string stopped = drag(h, index, {{model::markerX(index), cy > 300 ? cy - 150 : cy + 150}}, false, 2000);
    EXPECT_NE(stopped.find("stopped at step 1 of 2"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("still shows its picture before the drag"), std::string::npos) << stopped;
    expectFrame(h, 0, true, "after-unpressed-drag");
}

// A screen smaller than the window: centring would put the window's corner
// off-screen; it starts at the screen's top-left corner instead.
TEST(CurvelabSmallScreen, WindowCornerStaysOnA640x480Screen) {
    xh::installQuietErrorHandler();
    xh::XvfbServer server(10000, "640x480x24");
    xh::ProgramProcess program({CURVELAB_PROGRAM}, {{"DISPLAY", server.display()}});
    Display* d = server.connection();
    const std::optional<Window> canvas = xh::findWindowByPid(d, program.pid(), 20000);
    ASSERT_TRUE(canvas) << "no window of the program appeared";
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *canvas);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, kWidth);
    EXPECT_EQ(g->height, kHeight);
    // The visible part of the screen shows the program's picture from its
    // corner: the white canvas, the caption and the discs that fall on it.
    const Heights h = startingHeights();
    xh::Image shot;
    const bool drawn = xh::waitFor(
        [&] {
            shot = xh::screenshot(d, DefaultRootWindow(d));
            if (shot.width() != 640 || shot.height() != 480) return false;
            int dark = 0;
            for (int y = 0; y < kCaptionBottom; ++y)
                for (int x = 0; x < 640; ++x) dark += isDark(shot.pixel(x, y));
            bool discs = true;
            for (int i = 1; i * kSpacing < 640; ++i)
                if (model::markerY(h, i) < 480) discs = discs && shot.pixel(model::markerX(i), model::markerY(h, i)) == kMagenta;
            return shot.pixel(5, 5) == kWhite && dark > 300 && discs;
        },
        5000, 50);
    e2e::saveArtefact(shot, "curvelab-small-screen");
    EXPECT_TRUE(drawn);
}

// Where `shot` does not show each colour of `expected` as the palette's
// nearest to it (the colour itself when the palette has it); empty when it
// does everywhere.
std::string nearestColourProblems(const xh::Image& shot, const xh::Image& expected, const std::vector<xh::Rgb>& palette) {
    if (shot.width() != expected.width() || shot.height() != expected.height()) return "not the expected size; ";
    if (palette.empty()) return "the screen has no palette; ";
    const auto distance = [](xh::Rgb a, xh::Rgb b) {
        const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
        return dr * dr + dg * dg + db * db;
    };
    int wrong = 0;
    std::ostringstream out;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const xh::Rgb want = expected.pixel(x, y);
            int nearest = distance(want, palette[0]);
            for (xh::Rgb c : palette) nearest = std::min(nearest, distance(want, c));
            const xh::Rgb seen = shot.pixel(x, y);
            if (distance(want, seen) != nearest && wrong++ < 3)
                out << "(" << x << "," << y << ") shows " << int{seen.r} << "," << int{seen.g} << "," << int{seen.b}
                    << " for " << int{want.r} << "," << int{want.g} << "," << int{want.b} << "; ";
        }
    if (wrong > 0) out << wrong << " pixels in all; ";
    return out.str();
}

// An 8-bit screen (a colour palette, PseudoColor), without a window
// manager and with one, read as the screen shows it: the root window's
// pixels through the installed colormap. The canvas shows every frame in
// its exact colours (white, magenta, the three curves, the dark caption),
// and the close question its exact picture; OK ends the program.
struct EightBitCase {
    const char* name;
    const char* windowManager;  // empty: none
};

class CurvelabEightBitScreen : public testing::TestWithParam<EightBitCase> {};

TEST_P(CurvelabEightBitScreen, ShowsTheExactColoursAndAsksOnClosing) {
    xh::installQuietErrorHandler();
    xh::XvfbServer server(10000, "1024x768x8");
    std::unique_ptr<xh::WindowManager> manager;
    if (*GetParam().windowManager) manager = std::make_unique<xh::WindowManager>(server, GetParam().windowManager);
    xh::ProgramProcess program({CURVELAB_PROGRAM}, {{"DISPLAY", server.display()}});
    Display* d = server.connection();
    const std::optional<Window> found = xh::findWindowByPid(d, program.pid(), 20000);
    ASSERT_TRUE(found) << "no window of the program appeared";
    const Window canvas = *found;
    const std::string artefact = std::string("curvelab-8bit-") + GetParam().name;
    const Heights h = startingHeights();
    const auto expectShown = [&](int mode, const std::string& name) {
        xh::Image shot;
        std::string problems;
        const bool shown = xh::waitFor(
            [&] {
                const std::optional<xh::Geometry> g = xh::windowGeometry(d, canvas);
                shot = g ? xh::screenArea(d, *g) : xh::Image();
                if (shot.width() != kWidth || shot.height() != kHeight) {
                    problems = "the canvas is not on the screen whole";
                    return false;
                }
                problems = frameProblems(shot, h, mode, true) + backgroundProblems(shot);
                return problems.empty();
            },
            5000, 50);
        const std::string saved = e2e::saveArtefact(shot, artefact + "-" + name);
        EXPECT_TRUE(shown) << name << ": " << problems << " see " << saved;
    };
    expectShown(0, "linear");
    // The other two methods, one press of the space bar each.
    for (int mode : {1, 2}) {
        xh::focusWindow(d, canvas);
        xh::tapKey(d, XK_space);
        expectShown(mode, kMethodNames[mode]);
    }

    xh::requestClose(d, canvas);
    const std::optional<Window> box =
        xh::findMessageBox(d, program.pid(), e2e::canonicalPath(CURVELAB_PROGRAM), canvas, 10000);
    ASSERT_TRUE(box) << "no message box on the 8-bit screen";
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == *box; }, 3000)) << "the box has no focus";
    // Each of the box's colours as itself where the palette has it, else
    // as the nearest colour the palette holds.
    const xh::Image expected = e2e::boxPicture(kit::dialog::layOut(e2e::kCloseText, true), kit::dialog::Button::ok);
    xh::Image boxShot;
    std::string boxProblems;
    const bool boxShown = xh::waitFor(
        [&] {
            const std::optional<xh::Geometry> g = xh::windowGeometry(d, *box);
            boxShot = g ? xh::screenArea(d, *g) : xh::Image();
            boxProblems = nearestColourProblems(boxShot, expected, xh::installedColours(d));
            return boxProblems.empty();
        },
        5000, 50);
    const std::string savedBox = e2e::saveArtefact(boxShot, artefact + "-close-box");
    EXPECT_TRUE(boxShown) << boxProblems << " see " << savedBox;
    xh::tapKey(d, XK_Return);
    const std::optional<int> code = program.waitExit(5000);
    ASSERT_TRUE(code) << "the program still runs after OK";
    EXPECT_EQ(*code, 0);
}

const EightBitCase kEightBitCases[] = {{"NoWindowManager", ""}, {"Openbox", "openbox"}};

INSTANTIATE_TEST_SUITE_P(WindowManagers, CurvelabEightBitScreen, testing::ValuesIn(kEightBitCases),
                         [](const testing::TestParamInfo<EightBitCase>& param) { return std::string(param.param.name); });

TEST(CurvelabWithoutServer, NamesTheDisplayItCannotOpen) {
    const std::string output = "curvelab-no-display.txt";
    xh::ProgramProcess program({CURVELAB_PROGRAM}, {{"DISPLAY", ":999"}}, output, true);
    const std::optional<int> code = program.waitExit(10000);
    ASSERT_TRUE(code) << "the program still runs without a display";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(support::readFile(output), "curvelab: cannot open the canvas window: cannot open display :999\n");
}

}  // namespace

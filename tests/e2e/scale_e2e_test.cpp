// The programs on high-density and resizable screens: curvelab on a
// 3840x2160 Xvfb at 192 dpi (Xft.dpi 192) beside one at scale 1, the
// window resized, maximized and made full screen, with and without a
// window manager. The picture keeps its program pixels: at 2x each one is
// an exact 2x2 block of the 1x picture, and the pointer finds the same
// program pixels at every size.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "close_check.h"
#include "dialog.h"
#include "drag.h"
#include "picture_fit.h"
#include "xharness.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A private X server with curvelab on it.
struct Session {
    std::unique_ptr<xh::XvfbServer> server;
    std::unique_ptr<xh::WindowManager> manager;
    std::unique_ptr<xh::ProgramProcess> program;
    Window canvas = None;
    Display* d() const { return server->connection(); }
};

// Starts an Xvfb with `screen` at `dpi`, its resources set (as a desktop's
// settings daemon sets them) when not empty, a window manager when named,
// and curvelab with the extra environment; waits for its canvas.
void start(Session& s, const std::string& screen, int dpi, const std::string& resources,
           const std::string& manager = "", xh::Environment environment = {},
           const std::string& program = CURVELAB_PROGRAM) {
    s.server = std::make_unique<xh::XvfbServer>(10000, screen, dpi);
    if (!resources.empty()) xh::setResources(s.d(), resources);
    if (!manager.empty()) s.manager = std::make_unique<xh::WindowManager>(*s.server, manager);
    environment.push_back({"DISPLAY", s.server->display()});
    s.program = std::make_unique<xh::ProgramProcess>(std::vector<std::string>{program}, environment);
    const std::optional<Window> canvas = xh::findWindowByPid(s.d(), s.program->pid(), 20000);
    ASSERT_TRUE(canvas.has_value()) << "no canvas on " << screen;
    s.canvas = *canvas;
}

xh::Geometry geometryOf(const Session& s) {
    const std::optional<xh::Geometry> g = xh::windowGeometry(s.d(), s.canvas);
    return g.value_or(xh::Geometry{});
}

// True when every pixel of `shown` is its program pixel of `picture`
// under the fit, with the border black: exact at whole ratios.
bool showsExactly(const xh::Image& shown, const xh::Image& picture, std::string& why) {
    const kit::PictureFit fit = kit::fitPicture(picture.width(), picture.height(), shown.width(), shown.height());
    if (!fit.wholeRatio) {
        why = "not a whole ratio";
        return false;
    }
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const bool onPicture = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
            const xh::Rgb expected =
                onPicture ? picture.pixel((x - fit.x) / fit.wholeRatio, (y - fit.y) / fit.wholeRatio) : xh::Rgb{};
            if (shown.pixel(x, y) != expected) {
                why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
                return false;
            }
        }
    return true;
}

// Waits until the canvas at scale shows the 1x picture as exact blocks.
void expectBlocksOf(const Session& scaled, const xh::Image& picture, const std::string& name) {
    xh::Image shot;
    std::string why = "no screenshot";
    const bool same = xh::waitFor(
        [&] {
            shot = xh::screenshot(scaled.d(), scaled.canvas);
            return !shot.empty() && showsExactly(shot, picture, why);
        },
        8000, 50);
    EXPECT_TRUE(same) << name << ": " << why << "; see " << e2e::saveArtefact(shot, "scale-" + name) << " and "
                      << e2e::saveArtefact(picture, "scale-" + name + "-1x");
}

// A picture of the 1x canvas that stays the same for a while: a frame
// whole (the program clears and redraws it, and a refresh may fall
// between).
xh::Image settledPicture(const Session& s) {
    xh::Image last, shot;
    int same = 0;
    xh::waitFor(
        [&] {
            shot = xh::screenshot(s.d(), s.canvas);
            same = !shot.empty() && xh::samePicture(shot, last) ? same + 1 : 0;
            last = shot;
            return same >= 5;
        },
        8000, 40);
    return last;
}

// Drags curvelab's sixth point (at program x 200) from program height
// `fromY` to `toY`, with the pointer at the program positions times the
// window's fit, and moves the pointer away after the release. Each step
// waits for the window to show the point's colour under the pointer (and a
// picture changed by the drag); records a failure where it stopped.
void dragPoint(const Session& s, int fromY, int toY) {
    const xh::Geometry g = geometryOf(s);
    const kit::PictureFit fit = kit::fitPicture(kWidth, kHeight, g.width, g.height);
    auto device = [&](int p, int size, int offset, int shown) {
        const kit::DeviceSpan span = kit::deviceSpanOf(p, size, offset, shown);
        return (span.first + span.last - 1) / 2;
    };
    auto deviceX = [&](int x) { return device(x, kWidth, fit.x, fit.width); };
    auto deviceY = [&](int y) { return device(y, kHeight, fit.y, fit.height); };
    const xh::DragHand hand{
        [&](xh::ProgramPoint p) { xh::movePointer(s.d(), s.canvas, deviceX(p.x), deviceY(p.y)); },
        [&] { xh::pressButton(s.d(), 1); }, [&] { xh::releaseButton(s.d(), 1); },
        [&] { return xh::screenshot(s.d(), s.canvas); }};
    std::vector<xh::ProgramPoint> path;
    for (int step = 1; step <= 5; ++step) path.push_back({200 + step % 2, fromY + (toY - fromY) * step / 5});
    const std::string stopped = xh::dragThrough(hand, {200, fromY}, path, [&](const xh::Image& shot, xh::ProgramPoint p) {
        if (shot.width() != g.width || shot.height() != g.height) return std::string("not the window's size");
        if (shot.pixel(deviceX(200), deviceY(p.y)) != xh::Rgb{0xFF, 0x00, 0xFF}) return std::string("no point there");
        return std::string();
    });
    EXPECT_EQ(stopped, "") << "at " << g.width << "x" << g.height << "; see "
                           << e2e::saveArtefact(xh::screenshot(s.d(), s.canvas), "scale-drag-stopped");
    xh::movePointer(s.d(), s.canvas, g.width - 1, g.height - 1);
}

// The unseeded starting height of curvelab's sixth point, as canvas y.
int sixthPointY() {
    std::srand(1);
    int h = 0;
    for (int i = 0; i <= 5; ++i) h = std::rand() % 400 + 100;
    return kHeight - h;
}

TEST(ScreenScale, At192DpiTheWindowIsTwiceAsLargeAndShowsThe1xPictureAsExactBlocks) {
    Session one, two;
    start(one, "1280x1024x24", 96, "");
    start(two, "3840x2160x24", 192, "Xft.dpi:\t192\n");
    if (HasFatalFailure()) return;
    const xh::Geometry g1 = geometryOf(one), g2 = geometryOf(two);
    EXPECT_EQ(g1.width, kWidth);
    EXPECT_EQ(g1.height, kHeight);
    EXPECT_EQ(g2.width, 2 * kWidth);
    EXPECT_EQ(g2.height, 2 * kHeight);
    // Centred on the large screen at its own size.
    EXPECT_EQ(g2.x, (3840 - 2 * kWidth) / 2);
    EXPECT_EQ(g2.y, (2160 - 2 * kHeight) / 2);

    const xh::Image start = settledPicture(one);
    expectBlocksOf(two, start, "2x-start");

    // A drag at the scaled positions moves the same point to the same
    // program pixel as the drag at 1x.
    const int from = sixthPointY();
    const int to = from > 300 ? from - 150 : from + 150;
    dragPoint(one, from, to);
    dragPoint(two, from, to);
    const xh::Image dragged = settledPicture(one);
    EXPECT_FALSE(xh::samePicture(dragged, start)) << "the drag at 1x moved nothing";
    expectBlocksOf(two, dragged, "2x-dragged");
    e2e::saveArtefact(xh::screenshot(two.d(), two.canvas), "scale-curvelab-2x");
}

// The pixel programs at 192 dpi: twice their size, each frame shown as
// uniform 2x2 blocks (their frames change all the time, so no 1x picture
// to compare with).
TEST(ScreenScale, ThePixelProgramsAt192DpiShowTheirFramesAsBlocks) {
    struct Case {
        const char* program;
        int width, height;
    };
    const Case cases[] = {{CLOUDSKY_PROGRAM, 768, 512}, {WAVEFIELD_PROGRAM, 800, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Session s;
        start(s, "3840x2160x24", 192, "Xft.dpi:\t192\n", "", {}, c.program);
        if (HasFatalFailure()) return;
        const xh::Geometry g = geometryOf(s);
        EXPECT_EQ(g.width, 2 * c.width);
        EXPECT_EQ(g.height, 2 * c.height);
        xh::sleepMs(500);
        const xh::Image shot = xh::screenshot(s.d(), s.canvas);
        ASSERT_EQ(shot.width(), 2 * c.width);
        int unlike = 0, distinct = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const xh::Rgb p = shot.pixel(x, y);
                unlike += p != shot.pixel(x + 1, y) || p != shot.pixel(x, y + 1) || p != shot.pixel(x + 1, y + 1);
                distinct += x > 0 && p != shot.pixel(x - 2, y);
            }
        EXPECT_EQ(unlike, 0) << "blocks that are not one colour; see "
                             << e2e::saveArtefact(shot, std::string("scale-blocks-") + std::to_string(c.width));
        EXPECT_GT(distinct, c.width * c.height / 50) << "a picture with so little in it tells nothing";
    }
}

// On an 8-bit screen with a colour palette the kit paints through the
// screen's colormap itself; at 2x that painter gets the fitted picture.
TEST(ScreenScale, OnAnEightBitScreenTheBlocksAreThe1xPictureToo) {
    Session one, two;
    start(one, "1280x1024x8", 96, "");
    start(two, "3840x2160x8", 192, "Xft.dpi:\t192\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(geometryOf(two).width, 2 * kWidth);
    expectBlocksOf(two, settledPicture(one), "8bit-2x");
}

TEST(ScreenScale, TheCloseQuestionAt192DpiIsDrawnAtTwiceItsSize) {
    Session two;
    start(two, "3840x2160x24", 192, "Xft.dpi:\t192\n");
    if (HasFatalFailure()) return;
    const std::string path = e2e::canonicalPath(CURVELAB_PROGRAM);
    xh::requestClose(two.d(), two.canvas);
    const std::optional<Window> box = xh::findMessageBox(two.d(), two.program->pid(), path, two.canvas, 10000);
    ASSERT_TRUE(box.has_value()) << "no close question";
    const kit::dialog::Layout one = kit::dialog::layOut(e2e::kCloseText, true);
    const kit::dialog::Layout layout = kit::dialog::layOut(e2e::kCloseText, true, 2.0);
    // The box's own size, centre, owner and focus, and its exact picture:
    // text, icon, buttons and focus ring drawn at twice the size.
    e2e::expectOwnBox(two.d(), two.program->pid(), two.canvas, *box, layout);
    e2e::expectBoxPicture(two.d(), *box, layout, "scale-close-box-2x");
    const std::optional<xh::Geometry> b = xh::windowGeometry(two.d(), *box);
    ASSERT_TRUE(b.has_value());
    EXPECT_NEAR(b->width, 2 * one.width, one.width / 12);
    EXPECT_NEAR(b->height, 2 * one.height, 4);
    // Enter still answers it.
    xh::tapKey(two.d(), XK_Return);
    EXPECT_EQ(two.program->waitExit(5000), std::optional<int>(0));
}

TEST(ScreenScale, NoiseScaleOverridesTheScreensResources) {
    struct Case {
        const char* scale;
        int width, height;
    };
    const Case cases[] = {{"1", 800, 600}, {"3", 2400, 1800}, {"1.5", 1200, 900}};
    for (const Case& c : cases) {
        Session s;
        start(s, "3840x2160x24", 192, "Xft.dpi:\t192\n", "", {{"NOISE_SCALE", c.scale}});
        if (HasFatalFailure()) return;
        const xh::Geometry g = geometryOf(s);
        EXPECT_EQ(g.width, c.width) << "NOISE_SCALE=" << c.scale;
        EXPECT_EQ(g.height, c.height) << "NOISE_SCALE=" << c.scale;
    }
    // GDK_SCALE comes before Xft.dpi.
    Session gdk;
    start(gdk, "3840x2160x24", 96, "Xft.dpi:\t96\n", "", {{"GDK_SCALE", "2"}});
    if (HasFatalFailure()) return;
    EXPECT_EQ(geometryOf(gdk).width, 1600);
}

// Sends the window manager the EWMH request to add (1) or remove (0) the
// window's maximized state.
void setMaximized(const Session& s, bool on) {
    const long vert = static_cast<long>(XInternAtom(s.d(), "_NET_WM_STATE_MAXIMIZED_VERT", False));
    const long horz = static_cast<long>(XInternAtom(s.d(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    xh::sendClientMessage(s.d(), s.canvas, "_NET_WM_STATE", {on ? 1 : 0, horz, vert, 1}, true);
}

// The canvas's border pixels are black and the fitted picture's are not
// (curvelab's background is white): the picture fills the largest area
// that keeps its aspect ratio.
std::string fitProblems(const xh::Image& shot) {
    const kit::PictureFit fit = kit::fitPicture(kWidth, kHeight, shot.width(), shot.height());
    const xh::Rgb black{};
    const xh::Rgb white{255, 255, 255};
    auto at = [&](int x, int y) { return shot.pixel(x, y); };
    const int cx = fit.x + fit.width / 2;
    const int bottom = fit.y + fit.height - 1;
    const int right = fit.x + fit.width - 1;
    if (at(fit.x, bottom) != white || at(right, bottom) != white) return "a bottom corner of the picture is not white";
    if (at(cx, bottom) != white) return "the picture's bottom edge is not white";
    if (fit.x > 0 && (at(fit.x - 1, bottom) != black || at(right + 1, bottom) != black))
        return "the border beside the picture is not black";
    if (fit.y > 0 && at(cx, fit.y - 1) != black) return "the border above the picture is not black";
    if (fit.y + fit.height < shot.height() && at(cx, bottom + 1) != black)
        return "the border below the picture is not black";
    return "";
}

void expectFitted(const Session& s, int width, int height, const std::string& name) {
    xh::Image shot;
    std::string problems = "no screenshot";
    const bool fitted = xh::waitFor(
        [&] {
            const xh::Geometry g = geometryOf(s);
            if (g.width != width || g.height != height) {
                problems = "the window is " + std::to_string(g.width) + "x" + std::to_string(g.height);
                return false;
            }
            shot = xh::screenshot(s.d(), s.canvas);
            if (shot.width() != width || shot.height() != height) return false;
            problems = fitProblems(shot);
            return problems.empty();
        },
        8000, 50);
    EXPECT_TRUE(fitted) << name << ": " << problems << "; see " << e2e::saveArtefact(shot, "scale-" + name);
}

TEST(ResizableWindow, ResizedAndMaximizedUnderOpenboxTheFittedPictureFollowsAndTheDragFindsItsPoint) {
    Session one, s;
    start(one, "1280x1024x24", 96, "");
    start(s, "2048x1536x24", 96, "", "openbox");
    if (HasFatalFailure()) return;
    const xh::Image start1x = settledPicture(one);
    // Resized to a whole ratio: exact 2x2 blocks (a taller window: border
    // above and below).
    XResizeWindow(s.d(), s.canvas, 1200, 1000);
    XSync(s.d(), False);
    expectFitted(s, 1200, 1000, "resized");
    XResizeWindow(s.d(), s.canvas, 1600, 1200);
    XSync(s.d(), False);
    ASSERT_TRUE(xh::waitFor([&] { return geometryOf(s).width == 1600 && geometryOf(s).height == 1200; }, 5000));
    expectBlocksOf(s, start1x, "resized-2x");

    // Maximized: the whole work area, the picture as large as it goes.
    setMaximized(s, true);
    ASSERT_TRUE(xh::waitFor([&] { return geometryOf(s).width == 2048; }, 5000)) << "not maximized";
    const xh::Geometry g = geometryOf(s);
    expectFitted(s, g.width, g.height, "maximized");
    // The pointer maps back through the smooth fit: the same drag as at 1x
    // gives the same program picture (read back at 1x after restoring).
    const int from = sixthPointY();
    const int to = from > 300 ? from - 150 : from + 150;
    dragPoint(one, from, to);
    dragPoint(s, from, to);
    setMaximized(s, false);
    ASSERT_TRUE(xh::waitFor([&] { return geometryOf(s).width < 2048; }, 5000)) << "not restored";
    XResizeWindow(s.d(), s.canvas, kWidth, kHeight);
    XSync(s.d(), False);
    ASSERT_TRUE(xh::waitFor([&] { return geometryOf(s).width == kWidth && geometryOf(s).height == kHeight; }, 5000));
    const xh::Image dragged1x = settledPicture(one);
    const xh::Image draggedHere = settledPicture(s);
    EXPECT_TRUE(xh::samePicture(dragged1x, draggedHere))
        << "the drag in the maximized window moved another point; see "
        << e2e::saveArtefact(draggedHere, "scale-maximized-dragged") << " and "
        << e2e::saveArtefact(dragged1x, "scale-maximized-dragged-1x");
}

// F11 covers the screen and back, under a window manager and without one.
class FullScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(FullScreen, F11TogglesFullScreenAndTheQuestionStaysCentred) {
    Session s;
    start(s, "1280x1024x24", 96, "", GetParam());
    if (HasFatalFailure()) return;
    const xh::Geometry before = geometryOf(s);
    xh::focusWindow(s.d(), s.canvas);
    xh::sleepMs(100);
    xh::tapKey(s.d(), XK_F11);
    ASSERT_TRUE(xh::waitFor([&] { return geometryOf(s).width == 1280 && geometryOf(s).height == 1024; }, 5000))
        << "not full screen: " << geometryOf(s).width << "x" << geometryOf(s).height;
    expectFitted(s, 1280, 1024, std::string("fullscreen-") + (*GetParam() ? GetParam() : "bare"));
    // The close question opens centred on the full-screen canvas.
    const std::string path = e2e::canonicalPath(CURVELAB_PROGRAM);
    xh::requestClose(s.d(), s.canvas);
    const std::optional<Window> box = xh::findMessageBox(s.d(), s.program->pid(), path, s.canvas, 10000);
    ASSERT_TRUE(box.has_value());
    const kit::dialog::Layout layout = kit::dialog::layOut(e2e::kCloseText, true);
    std::optional<xh::Geometry> b;
    EXPECT_TRUE(xh::waitFor(
        [&] {
            b = xh::windowGeometry(s.d(), *box);
            return b && b->x == (1280 - layout.width) / 2 && b->y == (1024 - layout.height) / 2;
        },
        5000))
        << "box at " << (b ? b->x : -1) << "," << (b ? b->y : -1);
    xh::tapKey(s.d(), XK_Escape);
    ASSERT_TRUE(xh::waitFor([&] { return !xh::isViewable(s.d(), *box); }, 5000));
    xh::focusWindow(s.d(), s.canvas);
    xh::sleepMs(100);
    xh::tapKey(s.d(), XK_F11);
    EXPECT_TRUE(xh::waitFor([&] { return geometryOf(s).width == before.width; }, 5000))
        << "F11 again did not restore the window: " << geometryOf(s).width;
    EXPECT_EQ(geometryOf(s).height, before.height);

    // A question open while the canvas is resized moves with its centre.
    xh::requestClose(s.d(), s.canvas);
    ASSERT_TRUE(xh::waitFor([&] { return xh::isViewable(s.d(), *box); }, 5000));
    XResizeWindow(s.d(), s.canvas, 1000, 800);
    XSync(s.d(), False);
    EXPECT_TRUE(xh::waitFor(
        [&] {
            const xh::Geometry c = geometryOf(s);
            b = xh::windowGeometry(s.d(), *box);
            return c.width == 1000 && b && b->x == c.x + (c.width - layout.width) / 2 &&
                   b->y == c.y + (c.height - layout.height) / 2;
        },
        5000))
        << "box at " << (b ? b->x : -1) << "," << (b ? b->y : -1) << " over the resized canvas";
    xh::tapKey(s.d(), XK_Escape);
    EXPECT_TRUE(s.program->running());
}

TEST_P(FullScreen, TheFullscreenOptionStartsInFullScreenAndTheScaleOptionWins) {
    xh::XvfbServer server(10000, "1280x1024x24");
    std::unique_ptr<xh::WindowManager> manager;
    if (*GetParam()) manager = std::make_unique<xh::WindowManager>(server, GetParam());
    xh::ProgramProcess full({CURVELAB_PROGRAM, "--fullscreen"}, {{"DISPLAY", server.display()}});
    const std::optional<Window> canvas = xh::findWindowByPid(server.connection(), full.pid(), 20000);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_TRUE(xh::waitFor(
        [&] {
            const std::optional<xh::Geometry> g = xh::windowGeometry(server.connection(), *canvas);
            return g && g->width == 1280 && g->height == 1024;
        },
        5000))
        << "--fullscreen did not cover the screen";
    full.kill();
    // --scale comes before NOISE_SCALE.
    xh::ProgramProcess scaled({CURVELAB_PROGRAM, "--scale", "1.5"},
                              {{"DISPLAY", server.display()}, {"NOISE_SCALE", "1"}});
    const std::optional<Window> other = xh::findWindowByPid(server.connection(), scaled.pid(), 20000);
    ASSERT_TRUE(other.has_value());
    const std::optional<xh::Geometry> g = xh::windowGeometry(server.connection(), *other);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->width, 1200);
    EXPECT_EQ(g->height, 900);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FullScreen, testing::Values("", "openbox"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(*param.param ? param.param : "none");
                         });

}  // namespace

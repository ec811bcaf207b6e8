// The kit's drawing, bitmap copy, refresh lock, title and input, checked on
// a real X server: pixels are read back from the drawing surface, the window
// is screenshot, and input arrives as real XTEST events.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap.h"
#include "files.h"
#include "framebuffer.h"
#include "kit.h"
#include "marked_box.h"
#include "close_check.h"
#include "platform.h"
#include "xharness.h"

// After the test framework: Xlib's macros would clash with its names.
#include <X11/extensions/XTest.h>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// One private X server and one canvas per test process.
class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (server) return;
        xh::installQuietErrorHandler();
        server = std::make_unique<xh::XvfbServer>();
        setenv("DISPLAY", server->display().c_str(), 1);
        ASSERT_TRUE(createCanvas(kWidth, kHeight, true));
        auto found = xh::findWindowByPid(x(), getpid(), 5000);
        ASSERT_TRUE(found.has_value());
        window = *found;
    }

    static Display* x() { return server->connection(); }

public:
    static pid_t serverPid() { return server ? server->pid() : -1; }

protected:

    static void fillWhite() {
        txSetFillColor(0xFFFFFF);
        txClear();
    }

    // Every surface pixel's colour inside the box [x0, x1) x [y0, y1).
    static std::set<KitColor> coloursIn(int x0, int y0, int x1, int y1) {
        std::set<KitColor> seen;
        for (int y = y0; y < y1; ++y)
            for (int x1_ = x0; x1_ < x1; ++x1_) seen.insert(txGetPixel(x1_, y));
        return seen;
    }

    // The window's current picture equals colour c at (px, py).
    static bool windowShows(int px, int py, xh::Rgb c) {
        const xh::Image shot = xh::screenshot(x(), window);
        return !shot.empty() && shot.pixel(px, py) == c;
    }

    static std::unique_ptr<xh::XvfbServer> server;
    static Window window;
};

std::unique_ptr<xh::XvfbServer> KitTest::server;
Window KitTest::window = 0;

TEST_F(KitTest, CanvasStartsBlackWithTheProgramNameAsTitle) {
    EXPECT_NE(canvasWindow(), nullptr);
    EXPECT_NE(canvasSurface(), nullptr);
    for (int y : {0, 300, kHeight - 1})
        for (int x0 : {0, 400, kWidth - 1}) EXPECT_EQ(txGetPixel(x0, y), 0x000000u);
    EXPECT_EQ(txGetPixel(kWidth, 0), kitTransparent);
    EXPECT_EQ(txGetPixel(-1, 0), kitTransparent);
    EXPECT_EQ(xh::windowTitle(x(), window), "kit_test");
    const auto geometry = xh::windowGeometry(x(), window);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->width, kWidth);
    EXPECT_EQ(geometry->height, kHeight);
    // Centred on the 1280 x 1024 screen.
    EXPECT_EQ(geometry->x, (1280 - kWidth) / 2);
    EXPECT_EQ(geometry->y, (1024 - kHeight) / 2);
}

TEST_F(KitTest, ClearFillsTheWholeSurfaceWithTheFillColour) {
    txSetFillColor(0x123456);
    txClear();
    EXPECT_EQ(coloursIn(0, 0, kWidth, kHeight), std::set<KitColor>{0x123456});
    // A transparent fill clears nothing.
    txSetFillColor(kitTransparent);
    txClear();
    EXPECT_EQ(txGetPixel(10, 10), 0x123456u);
}

TEST_F(KitTest, WidthTwoLineIsTwoPixelsThickWithoutAntialiasing) {
    fillWhite();
    txSetColor(0x0000FF, 2);
    txLine(100, 100, 200, 100);
    txLine(300, 100, 300, 200);

    // Only the pen colour and the background: no antialiased shades.
    EXPECT_EQ(coloursIn(90, 90, 320, 210), (std::set<KitColor>{0xFFFFFF, 0x0000FF}));
    for (int column : {110, 150, 190}) {
        int thickness = 0;
        for (int y = 90; y < 110; ++y) thickness += txGetPixel(column, y) == 0x0000FF;
        EXPECT_EQ(thickness, 2) << "column " << column;
    }
    for (int row : {110, 150, 190}) {
        int thickness = 0;
        for (int x0 = 290; x0 < 310; ++x0) thickness += txGetPixel(x0, row) == 0x0000FF;
        EXPECT_EQ(thickness, 2) << "row " << row;
    }
    // The segment runs from end to end and no further than its round caps.
    EXPECT_EQ(txGetPixel(100, 100), 0x0000FFu);
    EXPECT_EQ(txGetPixel(200, 100), 0x0000FFu);
    EXPECT_EQ(txGetPixel(203, 100), 0xFFFFFFu);
    EXPECT_EQ(txGetPixel(97, 100), 0xFFFFFFu);
}

TEST_F(KitTest, TransparentPenDrawsNoLine) {
    fillWhite();
    txSetColor(kitTransparent, 3);
    txLine(10, 10, 300, 300);
    EXPECT_EQ(coloursIn(0, 0, 320, 320), std::set<KitColor>{0xFFFFFF});
}

TEST_F(KitTest, DiscWithoutOutlineIsFilledOnly) {
    fillWhite();
    txSetColor(kitTransparent, 1);
    txSetFillColor(0xFF00FF);
    drawCircle(400, 300, 5);

    EXPECT_EQ(coloursIn(390, 290, 411, 311), (std::set<KitColor>{0xFFFFFF, 0xFF00FF}));
    int inside = 0;
    for (int y = 290; y <= 310; ++y) {
        for (int x0 = 390; x0 <= 410; ++x0) {
            const int dx = x0 - 400;
            const int dy = y - 300;
            const bool magenta = txGetPixel(x0, y) == 0xFF00FF;
            inside += magenta;
            if (dx * dx + dy * dy <= 16) {
                EXPECT_TRUE(magenta) << dx << "," << dy;
            }
            if (dx * dx + dy * dy >= 36) {
                EXPECT_FALSE(magenta) << dx << "," << dy;
            }
        }
    }
    EXPECT_GT(inside, 60);
    EXPECT_LT(inside, 125);
}

TEST_F(KitTest, EllipseIsFilledThenOutlinedWithThePen) {
    fillWhite();
    txSetColor(0xFF0000, 1);
    txSetFillColor(0x00FF00);
    txEllipse(100, 100, 140, 120);
    EXPECT_EQ(txGetPixel(120, 110), 0x00FF00u);  // inside: the fill
    EXPECT_EQ(txGetPixel(120, 100), 0xFF0000u);  // top of the box: the outline
    EXPECT_EQ(txGetPixel(100, 110), 0xFF0000u);  // left of the box: the outline
    EXPECT_EQ(txGetPixel(101, 101), 0xFFFFFFu);  // box corner: outside the ellipse
    EXPECT_EQ(txGetPixel(150, 110), 0xFFFFFFu);
}

// The box around every pixel of the canvas's top 120 rows that differs
// from white, with the colours of those pixels.
testsupport::MarkedBox inkBox(std::set<KitColor>& colours) {
    return testsupport::markedBox(0, 0, kWidth, 120, [&colours](int x, int y) {
        const KitColor c = txGetPixel(x, y);
        if (c == 0xFFFFFF) return false;
        colours.insert(c);
        return true;
    });
}

TEST_F(KitTest, CaptionAtTenTenInTheSelectedFont) {
    fillWhite();
    txSelectFont("Arial", 50, 0, 0, false, false, false);
    txSetColor(0x0000FF, 1);
    // "Тип интерполяции: Линейная" as Windows-1251 bytes.
    const char* caption =
        "\xD2\xE8\xEF \xE8\xED\xF2\xE5\xF0\xEF\xEE\xEB\xFF\xF6\xE8\xE8: \xCB\xE8\xED\xE5\xE9\xED\xE0\xFF";
    txTextOut(10, 10, caption);

    std::set<KitColor> colours;
    const testsupport::MarkedBox box = inkBox(colours);
    // The character cell starts at (10, 10); the capital letters begin a few
    // pixels below its top and the glyphs stay inside the 50-pixel cell.
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.left, 16);
    EXPECT_GE(box.top, 11);
    EXPECT_LE(box.top, 24);
    EXPECT_LE(box.bottom, 60);
    EXPECT_GE(box.bottom - box.top, 30);  // cap height plus the descender
    // 26 characters of an average width of 50 / 3 = 16 pixels.
    EXPECT_GT(box.right - box.left, 26 * 16 * 3 / 4);
    EXPECT_LT(box.right - box.left, 26 * 16 * 5 / 4);
    // Red text: its pixels are shades between white and pure red.
    EXPECT_TRUE(colours.count(0x0000FF));
    for (KitColor c : colours) EXPECT_EQ(c & 0xFF, 0xFFu) << std::hex << c;
}

TEST_F(KitTest, TextInTheTransparentColourIsBlackWithoutBackground) {
    txSetFillColor(0x00FFFF);
    txClear();
    txSetColor(kitTransparent, 1);
    txTextOut(10, 10, "FPS : 60");
    std::set<KitColor> seen = coloursIn(0, 0, 200, 70);
    EXPECT_TRUE(seen.count(0x000000));
    EXPECT_TRUE(seen.count(0x00FFFF));  // the background stays around the glyphs
    EXPECT_EQ(txGetPixel(5, 5), 0x00FFFFu);
}

using support::positionColour;
using support::positionColouredBitmap;

TEST_F(KitTest, BitmapCopyPlacesEveryLayoutTheRightWayUp) {
    struct Case {
        int bitCount;
        bool bottomUp;
        int width;  // 5 leaves padding at the end of each 24-bit row
    };
    for (const Case c : {Case{24, true, 5}, Case{24, false, 5}, Case{32, true, 6}, Case{32, false, 3}}) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, bottom-up " << c.bottomUp);
        fillWhite();
        support::Bitmap b = positionColouredBitmap(c.width, 4, c.bitCount, c.bottomUp);
        txLock();
        const int lines = SetDIBitsToDevice(canvasSurface(), 20, 30, c.width, 4, 0, 0, 0, 4, b.bytes.data(),
                                            &b.info, DIB_RGB_COLORS);
        txUnlock();
        EXPECT_EQ(lines, 4);
        for (int y = 0; y < 4; ++y)
            for (int x0 = 0; x0 < c.width; ++x0)
                EXPECT_EQ(txGetPixel(20 + x0, 30 + y), positionColour(x0, y)) << x0 << "," << y;
        EXPECT_EQ(txGetPixel(20 + c.width, 30), 0xFFFFFFu);
        EXPECT_EQ(txGetPixel(20, 34), 0xFFFFFFu);
    }
}

TEST_F(KitTest, BitmapCopyClipsAtTheSurfaceEdgesAndRejectsWhatItCannotRead) {
    fillWhite();
    support::Bitmap b = positionColouredBitmap(8, 8, 24, true);
    txLock();
    EXPECT_EQ(SetDIBitsToDevice(canvasSurface(), kWidth - 4, kHeight - 4, 8, 8, 0, 0, 0, 8, b.bytes.data(),
                                &b.info, DIB_RGB_COLORS),
              8);
    EXPECT_EQ(SetDIBitsToDevice(canvasSurface(), -4, -4, 8, 8, 0, 0, 0, 8, b.bytes.data(), &b.info,
                                DIB_RGB_COLORS),
              8);
    // A wider destination than the bitmap reads nothing beyond it.
    EXPECT_EQ(SetDIBitsToDevice(canvasSurface(), 100, 100, 500, 500, 0, 0, 0, 8, b.bytes.data(), &b.info,
                                DIB_RGB_COLORS),
              8);
    support::Bitmap wrong = positionColouredBitmap(8, 8, 24, true);
    wrong.info.bmiHeader.biBitCount = 16;
    EXPECT_EQ(SetDIBitsToDevice(canvasSurface(), 0, 0, 8, 8, 0, 0, 0, 8, wrong.bytes.data(), &wrong.info,
                                DIB_RGB_COLORS),
              0);
    EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 8, 8, 0, 0, 0, 8, b.bytes.data(), &b.info, DIB_RGB_COLORS), 0);
    txUnlock();
    EXPECT_EQ(txGetPixel(kWidth - 1, kHeight - 1), positionColour(3, 3));
    EXPECT_EQ(txGetPixel(0, 0), positionColour(4, 4));
    // A bottom-up source rectangle is counted from its bottom row, so the
    // bitmap lands at the bottom of the taller destination.
    EXPECT_EQ(txGetPixel(100, 592), positionColour(0, 0));
    EXPECT_EQ(txGetPixel(107, 599), positionColour(7, 7));
    EXPECT_EQ(txGetPixel(108, 599), 0xFFFFFFu);
    EXPECT_EQ(txGetPixel(100, 591), 0xFFFFFFu);
}

TEST_F(KitTest, PresentFrameCopiesTheFrameBufferAndStartsTheClock) {
    initFrameBuffer(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x0 = 0; x0 < kWidth; ++x0) putPixel(x0, y, x0, y, 7);
    lastClock = 0;
    const std::int32_t before = frameClockMs();
    presentFrame();
    const std::int32_t after = frameClockMs();
    // The first frame measures from the start of the clock.
    EXPECT_GE(frameMs, static_cast<float>(before));
    EXPECT_LE(frameMs, static_cast<float>(after));
    EXPECT_GE(lastClock, before);
    for (int y : {0, 1, 300, kHeight - 1})
        for (int x0 : {0, 1, 400, kWidth - 1})
            EXPECT_EQ(txGetPixel(x0, y), static_cast<KitColor>((7 << 16) | ((y & 0xFF) << 8) | (x0 & 0xFF)));
    delete[] frameBuffer.pixels;
}

TEST_F(KitTest, RefreshLockHoldsTheLastPictureUntilItIsReleased) {
    EXPECT_EQ(endDrawing(), 0);  // never below zero
    txSetFillColor(0x0000FF);
    txClear();
    ASSERT_TRUE(xh::waitFor([] { return windowShows(50, 50, {255, 0, 0}); }, 3000));

    EXPECT_EQ(beginDrawing(), 1);
    EXPECT_EQ(beginDrawing(), 2);
    txSetFillColor(0xFF0000);
    txClear();
    xh::sleepMs(150);  // fifteen refresh ticks
    EXPECT_TRUE(windowShows(50, 50, {255, 0, 0}));
    EXPECT_EQ(endDrawing(), 1);
    xh::sleepMs(100);
    EXPECT_TRUE(windowShows(50, 50, {255, 0, 0}));

    // canvasSleep drops the lock for its duration: the drawing so far shows.
    canvasSleep(0);
    EXPECT_TRUE(xh::waitFor([] { return windowShows(50, 50, {0, 0, 255}); }, 3000));
    txSetFillColor(0x00FF00);
    txClear();
    xh::sleepMs(100);
    EXPECT_TRUE(windowShows(50, 50, {0, 0, 255}));
    EXPECT_EQ(endDrawing(), 0);
    EXPECT_TRUE(xh::waitFor([] { return windowShows(50, 50, {0, 255, 0}); }, 3000));
}

TEST_F(KitTest, TitleIsSetFromWindows1251Bytes) {
    // "Тест" in Windows-1251.
    EXPECT_TRUE(SetWindowTextA(canvasWindow(), "\xD2\xE5\xF1\xF2 demo"));
    EXPECT_EQ(xh::windowTitle(x(), window), "Тест demo");
    EXPECT_FALSE(SetWindowTextA(nullptr, "x"));
}

TEST_F(KitTest, MouseAndSpaceBarComeFromTheWindow) {
    xh::movePointer(x(), window, 123, 45);
    EXPECT_TRUE(xh::waitFor([] { return mouseX() == 123 && mouseY() == 45; }, 3000));
    EXPECT_EQ(mouseButtons(), 0u);
    xh::pressButton(x(), 1);
    EXPECT_TRUE(xh::waitFor([] { return mouseButtons() == 1u; }, 3000));
    xh::releaseButton(x(), 1);
    EXPECT_TRUE(xh::waitFor([] { return mouseButtons() == 0u; }, 3000));
    xh::pressButton(x(), 3);
    EXPECT_TRUE(xh::waitFor([] { return mouseButtons() == 2u; }, 3000));
    xh::releaseButton(x(), 3);

    xh::focusWindow(x(), window);
    const auto held = [] {
        const SHORT s = GetKeyState(VK_SPACE);
        return s >= -128 && s <= -1;
    };
    EXPECT_FALSE(held());
    xh::pressKey(x(), XK_space);
    EXPECT_TRUE(xh::waitFor(held, 3000));
    xh::releaseKey(x(), XK_space);
    EXPECT_TRUE(xh::waitFor([&] { return !held(); }, 3000));
    EXPECT_GE(GetKeyState(VK_SPACE), 0);
}

TEST_F(KitTest, SpaceTapShorterThanAFrameIsReportedOnce) {
    xh::focusWindow(x(), window);
    const auto held = [] {
        const SHORT s = GetKeyState(VK_SPACE);
        return s >= -128 && s <= -1;
    };
    ASSERT_FALSE(held());
    // Press and release in one batch, long before the program looks again:
    // the next look reports the press, the one after it the release.
    // A pointer move in the same batch reaches the window thread after the
    // keys: once the kit has it, it has the press and the release too.
    const int px = mouseX() == 17 ? 18 : 17;
    XTestFakeKeyEvent(x(), XKeysymToKeycode(x(), XK_space), True, CurrentTime);
    XTestFakeKeyEvent(x(), XKeysymToKeycode(x(), XK_space), False, CurrentTime);
    xh::movePointer(x(), window, px, 29);
    ASSERT_TRUE(xh::waitFor([&] { return mouseX() == px && mouseY() == 29; }, 5000));
    EXPECT_TRUE(held());
    EXPECT_FALSE(held());
    EXPECT_FALSE(held());
}

TEST_F(KitTest, ClickThatBringsTheFocusIsAClickToo) {
    // A press that arrives together with the window's focus (as when a
    // click activates the window) must count like any other.
    xh::movePointer(x(), window, 200, 100);
    ASSERT_TRUE(xh::waitFor([] { return mouseX() == 200 && mouseY() == 100; }, 3000));
    for (int round = 0; round < 5; ++round) {
        XSetInputFocus(x(), None, RevertToNone, CurrentTime);
        XSync(x(), False);
        xh::sleepMs(50);
        // The focus and the press reach the window in one batch.
        XSetInputFocus(x(), window, RevertToParent, CurrentTime);
        XTestFakeButtonEvent(x(), 1, True, CurrentTime);
        XSync(x(), False);
        EXPECT_TRUE(xh::waitFor([] { return mouseButtons() == 1u; }, 3000)) << "round " << round;
        xh::releaseButton(x(), 1);
        EXPECT_TRUE(xh::waitFor([] { return mouseButtons() == 0u; }, 3000));
    }
}

// The picture the window shows, once two screenshots in a row agree.
xh::Image settledShot(Display* d, Window w) {
    xh::Image previous;
    xh::Image shot;
    xh::waitFor(
        [&] {
            previous = shot;
            shot = xh::screenshot(d, w);
            return !shot.empty() && previous.width() == shot.width() &&
                   [&] {
                       for (int y = 0; y < shot.height(); ++y)
                           for (int x0 = 0; x0 < shot.width(); ++x0)
                               if (shot.pixel(x0, y) != previous.pixel(x0, y)) return false;
                       return true;
                   }();
        },
        3000, 50);
    return shot;
}

using support::readFile;

// From its making to finish(), the process's stdout (fd 1, which the
// kit's threads print to) goes into a file, which the test can read as it
// grows. What gtest prints meanwhile lands there too, and so shows in a
// failed comparison of the text.
class StdoutIntoFile {
public:
    explicit StdoutIntoFile(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (saved_ < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0) ADD_FAILURE() << "cannot send stdout to " << path_;
        if (fd >= 0) close(fd);
    }
    ~StdoutIntoFile() { finish(); }
    StdoutIntoFile(const StdoutIntoFile&) = delete;
    StdoutIntoFile& operator=(const StdoutIntoFile&) = delete;
    std::string text() const { return readFile(path_); }
    // Gives stdout back; returns everything printed.
    std::string finish() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        return text();
    }

private:
    std::string path_;
    int saved_ = -1;
};

const char* const kFailureCaption = "Ошибка программы";

TEST_F(KitTest, FailureReportOpensAnErrorBoxWhileTheProgramGoesOn) {
    const std::string text = "The probe call failed (code 7).";
    kit::core::reportFailure(text);
    const std::optional<Window> box = xh::findWindowByTitle(x(), kFailureCaption, 5000);
    ASSERT_TRUE(box) << "no error box";
    const kit::dialog::Layout layout = kit::dialog::layOut(text, false);
    e2e::expectOwnBox(x(), getpid(), window, *box, layout);
    e2e::expectBoxPicture(x(), *box, layout, "kit-error-box");

    // The program goes on and the canvas keeps refreshing under the box.
    txSetFillColor(0x00FF00);
    txClear();
    EXPECT_TRUE(xh::waitFor([] { return windowShows(5, 5, {0, 255, 0}); }, 3000));
    txSetFillColor(0x0000FF);
    txClear();
    EXPECT_TRUE(xh::waitFor([] { return windowShows(5, 5, {255, 0, 0}); }, 3000));

    // The same report again opens no second box.
    kit::core::reportFailure(text);
    xh::sleepMs(300);
    int boxes = 0;
    for (Window w : xh::topLevelWindows(x())) boxes += xh::isViewable(x(), w) && xh::windowTitle(x(), w) == kFailureCaption;
    EXPECT_EQ(boxes, 1);

    // Enter answers it (the box took the focus itself); the canvas gets the
    // keyboard back.
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(x(), *box); }, 3000)) << "the box stays after Enter";
    EXPECT_TRUE(xh::waitFor([] { return xh::inputFocus(x()) == window; }, 3000)) << "the canvas has no focus";

    // Another failure, answered with a click on OK where the layout has it.
    const std::string other = "The second probe call failed.";
    kit::core::reportFailure(other);
    const std::optional<Window> second = xh::findWindowByTitle(x(), kFailureCaption, 5000);
    ASSERT_TRUE(second);
    const kit::dialog::Layout otherLayout = kit::dialog::layOut(other, false);
    e2e::expectBoxPicture(x(), *second, otherLayout, "kit-error-box-2");
    xh::movePointer(x(), *second, otherLayout.ok.centreX(), otherLayout.ok.centreY());
    xh::pressButton(x(), 1);
    xh::sleepMs(50);
    xh::releaseButton(x(), 1);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(x(), *second); }, 3000)) << "the box stays after OK";
}

// An error box has OK alone: Tab and the arrows leave the focus on it,
// Escape closes the box, and so does Space, as in a Windows message box.
TEST_F(KitTest, ErrorBoxKeepsTheFocusOnOkAndClosesWithEscapeOrSpace) {
    for (unsigned long closingKey : {XK_Escape, XK_space}) {
        const std::string text = std::string("Keys probe, closed with ") + XKeysymToString(closingKey) + ".";
        SCOPED_TRACE(text);
        kit::core::reportFailure(text);
        const std::optional<Window> box = xh::findWindowByTitle(x(), kFailureCaption, 5000);
        ASSERT_TRUE(box);
        EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(x()) == *box; }, 3000)) << "the box has no focus";
        for (unsigned long key : {XK_Tab, XK_Right, XK_Down}) xh::tapKey(x(), key);
        e2e::expectBoxPicture(x(), *box, kit::dialog::layOut(text, false), "kit-error-box-keys",
                              kit::dialog::Button::ok);
        xh::tapKey(x(), closingKey);
        EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(x(), *box); }, 3000)) << "the box stays";
    }
}

// The error boxes on the display now, in stacking order.
std::vector<Window> viewableErrorBoxes(Display* d) {
    std::vector<Window> boxes;
    for (Window w : xh::topLevelWindows(d))
        if (xh::isViewable(d, w) && xh::windowTitle(d, w) == kFailureCaption) boxes.push_back(w);
    return boxes;
}

TEST_F(KitTest, ErrorBoxesOpenTogetherAndLaterOnesShowTheirOwnTextSizeAndPlace) {
    // Two boxes at once, of different sizes; then more, one at a time, each
    // answered before the next: every one is the program's own, sized and
    // centred for its text, shows exactly its picture and takes the focus.
    const std::vector<std::string> together = {
        "Together: a short one.",
        "Together: a much longer report of a failure, so that its box is wider than the other one.",
    };
    for (const std::string& text : together) kit::core::reportFailure(text);
    std::vector<Window> boxes;
    ASSERT_TRUE(xh::waitFor([&] { return (boxes = viewableErrorBoxes(x())).size() == 2; }, 5000))
        << viewableErrorBoxes(x()).size() << " error boxes on the display, not 2";
    std::set<int> widths;
    for (Window box : boxes) {
        const std::optional<xh::Geometry> g = xh::windowGeometry(x(), box);
        ASSERT_TRUE(g);
        widths.insert(g->width);
    }
    const std::set<int> expectedWidths = {kit::dialog::layOut(together[0], false).width,
                                          kit::dialog::layOut(together[1], false).width};
    EXPECT_EQ(widths, expectedWidths);
    // The later one is on top with the focus; Enter answers it, then the
    // other one gets the focus and Enter answers that too.
    const kit::dialog::Layout topLayout = kit::dialog::layOut(together[1], false);
    e2e::expectOwnBox(x(), getpid(), window, boxes.back(), topLayout);
    e2e::expectBoxPicture(x(), boxes.back(), topLayout, "kit-error-boxes-top");
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(xh::waitFor([&] { return viewableErrorBoxes(x()).size() == 1; }, 3000)) << "Enter answers no box";
    const std::vector<Window> left = viewableErrorBoxes(x());
    ASSERT_EQ(left.size(), 1u);
    const kit::dialog::Layout otherLayout = kit::dialog::layOut(together[0], false);
    e2e::expectOwnBox(x(), getpid(), window, left[0], otherLayout);
    e2e::expectBoxPicture(x(), left[0], otherLayout, "kit-error-boxes-other");
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(xh::waitFor([&] { return viewableErrorBoxes(x()).empty(); }, 3000)) << "an error box stays";

    const std::vector<std::string> later = {
        "Later: a report that is longer than the short one but not the longest.",
        "Later: tiny.",
        "Later: the longest report of them all, to make this box wider than every one of the boxes before it.",
    };
    for (std::size_t i = 0; i < later.size(); ++i) {
        SCOPED_TRACE(later[i]);
        kit::core::reportFailure(later[i]);
        const std::optional<Window> box = xh::findWindowByTitle(x(), kFailureCaption, 5000);
        ASSERT_TRUE(box) << "no error box";
        const kit::dialog::Layout layout = kit::dialog::layOut(later[i], false);
        e2e::expectOwnBox(x(), getpid(), window, *box, layout);
        e2e::expectBoxPicture(x(), *box, layout, "kit-error-box-later-" + std::to_string(i + 1));
        EXPECT_EQ(viewableErrorBoxes(x()).size(), 1u);
        if (i == 1) {
            // A click on OK where this box's layout has it.
            xh::movePointer(x(), *box, layout.ok.centreX(), layout.ok.centreY());
            xh::pressButton(x(), 1);
            xh::sleepMs(50);
            xh::releaseButton(x(), 1);
        } else {
            xh::tapKey(x(), XK_Return);
        }
        EXPECT_TRUE(xh::waitFor([&] { return viewableErrorBoxes(x()).empty(); }, 3000)) << "the box stays";
        EXPECT_TRUE(xh::waitFor([] { return xh::inputFocus(x()) == window; }, 3000)) << "the canvas has no focus";
    }
}

TEST_F(KitTest, F12SavesTheShownPictureInANewPngFileAndNeverOverwrites) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // A folder of its own under the build tree, emptied of earlier runs.
    const std::string folder = std::string(previous) + "/f12-pictures";
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (int n = 1; n <= 5; ++n) unlink(("kit_test-" + std::to_string(n) + ".png").c_str());
    // A file of that name already there is left alone and skipped.
    { std::ofstream("kit_test-3.png") << "not a picture"; }
    // A home without a pictures folder: the pictures go into the current one.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    fillWhite();
    txSetColor(0x0000FF, 3);
    txLine(10, 10, 700, 500);
    txSetFillColor(0xFF8000);
    drawCircle(400, 300, 60);
    txSetColor(0x000000, 1);
    txTextOut(20, 500, "F12");
    ASSERT_TRUE(xh::waitFor([] { return windowShows(400, 300, {0, 128, 255}); }, 3000));
    const xh::Image shown = settledShot(x(), window);

    StdoutIntoFile printed(folder + "/printed.txt");
    xh::focusWindow(x(), window);
    const auto press = [&](const std::string& name) {
        xh::tapKey(x(), XK_F12);
        xh::Image saved;
        const bool written = xh::waitFor(
            [&] {
                saved = xh::loadPng(name);
                return !saved.empty();
            },
            3000, 20);
        EXPECT_TRUE(written) << name << " was not written";
        return saved;
    };
    const xh::Image first = press("kit_test-1.png");
    EXPECT_TRUE(xh::samePicture(first, shown)) << "kit_test-1.png differs from the window";
    const std::string firstBytes = readFile("kit_test-1.png");
    const xh::Image second = press("kit_test-2.png");
    EXPECT_TRUE(xh::samePicture(second, shown));
    const xh::Image fourth = press("kit_test-4.png");
    EXPECT_TRUE(xh::samePicture(fourth, shown));
    // The saving thread prints a path once its file is complete, so the
    // last line may still be on its way; then no other line follows.
    const std::string paths = folder + "/kit_test-1.png\n" + folder + "/kit_test-2.png\n" + folder + "/kit_test-4.png\n";
    xh::waitFor([&] { return printed.text() == paths; }, 5000, 20);
    xh::sleepMs(100);
    EXPECT_EQ(printed.finish(), paths);
    EXPECT_EQ(readFile("kit_test-1.png"), firstBytes) << "the first picture was rewritten";
    EXPECT_EQ(readFile("kit_test-3.png"), "not a picture") << "an existing file was overwritten";
    // F12 is the kit's: the program never sees it (VK_F12 is 0x7B).
    EXPECT_EQ(GetKeyState(0x7B), 0);
    ASSERT_EQ(chdir(previous), 0);
}

// How many lines of `text` are exactly `line`.
int linesEqualTo(const std::string& text, const std::string& line) {
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        count += text.compare(start, end - start, line) == 0;
        start = end + 1;
    }
    return count;
}

TEST_F(KitTest, EveryFailedF12IsReportedOnStderrAndInABox) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    const std::string folder = std::string(previous) + "/f12-read-only";
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    struct BackToTheBuildFolder {
        const char* folder;
        ~BackToTheBuildFolder() {
            if (chdir(folder) != 0) ADD_FAILURE() << "cannot go back to " << folder;
        }
    } back{previous};

    // A home without a pictures folder: the pictures go into the current one.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const std::string text = "The picture cannot be saved: cannot create the file in " + folder + ": Permission denied";
    const std::string line = std::string(kFailureCaption) + ": " + text;
    const kit::dialog::Layout layout = kit::dialog::layOut(text, false);
    const auto boxesBecome = [&](std::size_t n) {
        return xh::waitFor([&] { return viewableErrorBoxes(x()).size() == n; }, 5000);
    };
    // F12 on the canvas, then waits for `boxes` error boxes. Root may write
    // into any folder: an ordinary user presses the key then (the kit's
    // threads take the identity along).
    const bool root = geteuid() == 0;
    const auto pressF12 = [&](std::size_t boxes) {
        if (root && seteuid(65534) != 0) return false;
        xh::focusWindow(x(), window);
        xh::tapKey(x(), XK_F12);
        const bool shown = boxesBecome(boxes);
        if (root && seteuid(0) != 0) ADD_FAILURE() << "cannot become root again";
        return shown;
    };
    testing::internal::CaptureStderr();
    // The first failure, answered; the same failure again is shown again.
    EXPECT_TRUE(pressF12(1)) << "no box for the first failed save";
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(boxesBecome(0));
    EXPECT_TRUE(pressF12(1)) << "no box for the second failed save";
    const std::vector<Window> second = viewableErrorBoxes(x());
    if (!second.empty()) e2e::expectBoxPicture(x(), second[0], layout, folder + "/../kit-f12-failure-box");
    // A third press while that box is still open gets a box of its own.
    EXPECT_TRUE(pressF12(2)) << "no box for the third failed save";
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(boxesBecome(1));
    xh::tapKey(x(), XK_Return);
    EXPECT_TRUE(boxesBecome(0));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesEqualTo(printed, line), 3) << printed;
}

TEST(KitWithoutCanvas, FatalErrorBoxShowsWithoutACanvasThenTheProcessEndsWithCodeOne) {
    xh::XvfbServer server;
    Display* d = server.connection();
    const std::string output = "kit-fatal-box.txt";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    xh::ProgramProcess child({self, "--draw-before-canvas"}, {{"DISPLAY", server.display()}}, output, true);
    const std::optional<Window> box = xh::findWindowByTitle(d, "Фатальная ошибка", 10000);
    ASSERT_TRUE(box) << "no fatal error box";
    const std::string text = "Ошибка: Окно рисования не создано!    ";
    const kit::dialog::Layout layout = kit::dialog::layOut(text, false);
    EXPECT_EQ(xh::windowPid(d, *box), std::optional<pid_t>(child.pid()));
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *box);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, (1280 - layout.width) / 2) << "centred on the screen";
    EXPECT_EQ(g->y, (1024 - layout.height) / 2) << "centred on the screen";
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == *box; }, 3000)) << "the box has no focus";
    e2e::expectBoxPicture(d, *box, layout, "kit-fatal-box");
    xh::sleepMs(200);
    EXPECT_TRUE(child.running()) << "the process did not wait for the box";
    xh::tapKey(d, XK_Return);
    const std::optional<int> code = child.waitExit(5000);
    ASSERT_TRUE(code) << "still running after OK";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(readFile(output), "Фатальная ошибка: " + text + "\n");
}

TEST(KitWithoutCanvas, DrawingBeforeTheCanvasEndsTheProcessWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            txLine(0, 0, 10, 10);
        },
        testing::ExitedWithCode(1), "Ошибка: Окно рисования не создано!");
}

TEST(KitWithoutDisplay, CreatingTheCanvasFailsWithOneClearLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            createCanvas(100, 100, true);
        },
        testing::ExitedWithCode(1), "cannot open the canvas window: no display");
}

}  // namespace

int main(int argc, char** argv) {
    // The process the fatal-box test starts: drawing before the canvas.
    if (argc == 2 && std::strcmp(argv[1], "--draw-before-canvas") == 0) {
        txLine(0, 0, 10, 10);
        return 3;  // not reached: the kit ends the process
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The canvas window's thread stays connected to the private X server
    // until the process ends, so the server must outlive the process: a
    // watcher stops it once this process is gone.
    if (KitTest::serverPid() > 0) {
        const pid_t parent = getpid();
        const pid_t xvfb = KitTest::serverPid();
        if (fork() == 0) {
            while (getppid() == parent) usleep(10000);
            kill(xvfb, SIGTERM);
            _exit(0);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}

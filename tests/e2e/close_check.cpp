// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "close_check.h"

#include <X11/keysym.h>
#include <limits.h>
#include <stdlib.h>

#include <cairo.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>

namespace e2e {

namespace {

// The size of the virtual screen that isCentred measures against; a display started with another
// size would make its result wrong.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A picture counts as drawn when it holds more than a handful of colours.
std::size_t distinctColours(const xh::Image& image) {
    // Counting stops at the 17th colour, so the result is exact up to 16 and 17 stands for "more".
    // That keeps a colourful screenshot cheap and is enough for a caller that compares with a
    // small number.
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const xh::Rgb c = image.pixel(x, y);
            colours.emplace(c.r, c.g, c.b);
            if (colours.size() > 16) return colours.size();
        }
    return colours.size();
}

// The box of the program: a viewable top-level window other than the canvas
// that the program made or that carries its title.
std::vector<Window> boxesOf(Display* d, pid_t pid, const std::string& title, Window canvas) {
    // Either match is enough. A caller whose windows carry no pid passes -1, which leaves the
    // title to decide.
    std::vector<Window> boxes;
    for (Window w : xh::topLevelWindows(d))
        if (w != canvas && xh::isViewable(d, w) &&
            (xh::windowPid(d, w) == pid || xh::windowTitle(d, w) == title))
            boxes.push_back(w);
    return boxes;
}

}  // namespace

// Has to equal the program's message exactly, trailing spaces included, because the expected
// layout, picture and Cancel position are all computed from it.
const char* const kCloseText = "Функция main() не завершена. Программа все еще работает. Прервать?    ";

// Draws the expected picture with the kit's own code, then takes screenshots until one is
// identical or five seconds pass. Polling is needed because a box can be on the screen before its
// contents are painted.
void expectBoxPicture(Display* d, Window box, const kit::dialog::Layout& layout,
                      const std::string& artefact, kit::dialog::Button focused) {
    const xh::Image expected = boxPicture(layout, focused);
    xh::Image shot;
    const bool same = xh::waitFor(
        [&] {
            shot = xh::screenshot(d, box);
            return xh::samePicture(shot, expected);
        },
        5000, 50);
    // The shot is saved on success too; it is the last one taken, so after a failure it shows what
    // the comparison saw.
    saveArtefact(shot, artefact);
    if (!same) {
        saveArtefact(expected, artefact + "-expected");
        ADD_FAILURE() << "the box does not show the kit's picture of it, see " << artefact << ".png";
    }
    // Catches what the comparison cannot: if the kit's drawing code painted nothing, both pictures
    // would be equally blank and still match.
    EXPECT_GT(distinctColours(shot), 2u) << "the message box is blank";
}


// Renders the layout off screen with no button in the last argument's state, then copies the
// pixels into an Image that can be compared with a screenshot.
xh::Image boxPicture(const kit::dialog::Layout& layout, kit::dialog::Button focused) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
    cairo_t* cr = cairo_create(s);
    kit::dialog::draw(cr, layout, focused, kit::dialog::Button::none);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface must be flushed before its bytes are read
    // directly.
    cairo_surface_flush(s);
    xh::Image image(layout.width, layout.height);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Rows can be padded, so the row step comes from cairo and not from 4 * width.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            // RGB24 keeps each pixel in a native-endian 32-bit word with red in bits 16 to 23,
            // green in 8 to 15 and blue in 0 to 7. The word 0x00FF8000 becomes 255, 128, 0.
            // Reading it whole gives the same result on either byte order.
            std::uint32_t word;
            std::memcpy(&word, data + y * stride + 4 * x, 4);
            image.setPixel(x, y,
                           xh::Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(word)});
        }
    cairo_surface_destroy(s);
    return image;
}

// Checks who made the box, its window manager hints, its place and its focus. The ASSERT leaves
// only this function, so a caller carries on after a vanished window.
void expectOwnBox(Display* d, pid_t pid, Window canvas, Window box, const kit::dialog::Layout& layout) {
    EXPECT_EQ(xh::windowPid(d, box), std::optional<pid_t>(pid)) << "_NET_WM_PID of the box";
    EXPECT_TRUE(xh::sameClient(d, box, canvas))
        << "the box (0x" << std::hex << box << ") is not made by the canvas's X connection (0x" << canvas
        << ")";
    EXPECT_EQ(xh::transientFor(d, box), std::optional<Window>(canvas)) << "WM_TRANSIENT_FOR of the box";
    const std::vector<std::string> types = xh::windowTypes(d, box);
    EXPECT_EQ(types, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"}) << "_NET_WM_WINDOW_TYPE";
    const std::optional<xh::Geometry> b = xh::windowGeometry(d, box);
    const std::optional<xh::Geometry> c = xh::windowGeometry(d, canvas);
    ASSERT_TRUE(b && c) << "the box or the canvas vanished";
    EXPECT_EQ(b->width, layout.width);
    EXPECT_EQ(b->height, layout.height);
    // Halves are cut to whole pixels: for a canvas 800 wide at x = 240 and a box 301 wide, the
    // offset is 249 and the box must be at 489.
    EXPECT_EQ(b->x, c->x + (c->width - layout.width) / 2) << "the box is not centred on the canvas";
    EXPECT_EQ(b->y, c->y + (c->height - layout.height) / 2) << "the box is not centred on the canvas";
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == box; }, 3000))
        << "the box does not take the keyboard focus (focus 0x" << std::hex << xh::inputFocus(d) << ")";
}

// Opens the box, kills the program and expects canvas and box to disappear together, which would
// fail if another process owned the box. The program is gone afterwards, so the caller cannot go
// on using it.
void expectBoxGoesWithTheProgram(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                                 const std::string& programPath) {
    // Xlib's default handler ends the process on an X error, and here windows can vanish between
    // two requests.
    xh::installQuietErrorHandler();
    Display* d = server.connection();
    xh::requestClose(d, canvas);
    const std::optional<Window> box = xh::findMessageBox(d, program.pid(), programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box after the close request";
    const pid_t pid = program.pid();
    program.kill();
    // The X server drops a dead client's windows a little after the process ends, so the check
    // polls for up to a second.
    const bool gone = xh::waitFor(
        [&] { return !xh::isViewable(d, canvas) && boxesOf(d, pid, programPath, canvas).empty(); }, 1000);
    EXPECT_TRUE(gone) << "a window of the killed program stays on the display";
}

// A picture that cannot be written is only reported and does not fail the test. The path is
// returned in both cases, so it does not prove that the file exists.
std::string saveArtefact(const xh::Image& image, const std::string& name) {
    const std::string path = name + ".png";
    if (xh::savePng(image, path))
        std::printf("saved screenshot %s\n", path.c_str());
    else
        std::printf("could not save screenshot %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

// A variable that is set but empty counts as unset. The result may point into the environment, so
// it should not be kept across changes to it.
const char* programUnderTest(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

// Falls back to the path as given when it cannot be resolved, for example because the file does
// not exist.
std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

xh::Image clientShot(Display* d, const Canvas& canvas) {
    const xh::Image whole = xh::screenshot(d, canvas.window);
    // A window smaller than expected gives an empty image, so callers must test for that before
    // they read pixels.
    if (whole.width() < canvas.left + canvas.width || whole.height() < canvas.top + canvas.height) return xh::Image();
    // Without a frame the screenshot already is the client area and needs no copying.
    if (canvas.left == 0 && canvas.top == 0 && whole.width() == canvas.width && whole.height() == canvas.height)
        return whole;
    xh::Image client(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) client.setPixel(x, y, whole.pixel(canvas.left + x, canvas.top + y));
    return client;
}

const Backend& kitBackend() {
    // Built on the first call and shared from then on, so the returned reference stays valid. The
    // values are matched to the fields of Backend by position, so reordering those fields breaks
    // this list.
    static const Backend backend{
        "kit",
        [](const std::string& program) { return program; },
        true,
        false,
        [](Display* d, pid_t pid, const std::string& title, Window canvas, int timeoutMs) {
            return xh::findMessageBox(d, pid, title, canvas, timeoutMs);
        },
        [](Display* d, pid_t pid, Window canvas, Window box, const std::string& artefact) {
            // The same arguments are used to find the Cancel button in expectCloseConfirmation;
            // both must change together.
            const kit::dialog::Layout layout = kit::dialog::layOut(kCloseText, true);
            expectOwnBox(d, pid, canvas, box, layout);
            expectBoxPicture(d, box, layout, artefact);
        },
        true,
    };
    return backend;
}

// Finds the window by pid where the backend's windows carry one, otherwise by title, and works out
// where the client area lies in it. On failure it records the error and returns a Canvas whose
// window was never set, with the output geometry untouched.
Canvas findCanvas(Display* d, const xh::ProgramProcess& program, const std::string& title, int width,
                  int height, const Backend& backend, xh::Geometry* where) {
    xh::installQuietErrorHandler();
    Canvas c;
    const std::optional<Window> found = backend.windowsCarryPid ? xh::findWindowByPid(d, program.pid(), 20000)
                                                                : xh::findWindowByTitle(d, title, 30000);
    if (!found) {
        ADD_FAILURE() << "no window of the program appeared (" << title << ")";
        return c;
    }
    // The window may appear under the kit's default title before the
    // program sets its own.
    xh::waitFor([&] { return xh::windowTitle(d, *found) == title; }, 5000);
    EXPECT_EQ(xh::windowTitle(d, *found), title);
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *found);
    if (!g) {
        ADD_FAILURE() << "the window vanished";
        return c;
    }
    c.window = *found;
    c.width = width;
    c.height = height;
    if (backend.framed) {
        // Takes the left, right and bottom borders as equally thick and gives the rest of the
        // height to the caption. A window of 806 x 629 around a client of 800 x 600 gives left = 3
        // and top = 26.
        c.left = (g->width - width) / 2;
        c.top = g->height - height - c.left;
        EXPECT_GE(c.left, 0) << "no room for the client area in the window";
        EXPECT_GT(c.top, c.left) << "no caption above the client area";
    } else {
        EXPECT_EQ(g->width, width);
        EXPECT_EQ(g->height, height);
    }
    if (where) *where = *g;
    return c;
}

Canvas expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program, const std::string& title, int width,
                    int height, const Backend& backend) {
    xh::Geometry g;
    const Canvas c = findCanvas(server.connection(), program, title, width, height, backend, &g);
    // The geometry was not filled in when no window was found, so the centring check must be
    // skipped.
    if (c.window == None) return c;
    EXPECT_TRUE(isCentred(g)) << "window at " << g.x << "," << g.y << " size " << g.width << "x" << g.height;
    EXPECT_TRUE(program.running());
    return c;
}

Window expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program,
                    const std::string& title, int width, int height) {
    return expectCanvas(server, program, title, width, height, kitBackend()).window;
}

namespace {

// A canvas shows curvelab when its bottom rows are the white of a cleared
// frame (the canvas starts black).
bool curvelabDrawn(const xh::Image& client) {
    // The emptiness test must come first, since an empty image has no pixel to read.
    return !client.empty() && client.pixel(client.width() / 2, client.height() - 5) == xh::Rgb{255, 255, 255};
}

// Sky colours have green >= 180.
bool cloudskyDrawn(const xh::Image& client) {
    // Looks at two opposite corners, so a frame that is only partly painted from either end does
    // not pass. The black starting canvas has green 0.
    return !client.empty() && client.pixel(0, 0).g >= 180 && client.pixel(client.width() - 1, client.height() - 1).g >= 180;
}

// The field writes blue bytes only; the canvas starts black, and a frame has
// many cells with a value that is not a multiple of 256.
bool wavefieldDrawn(const xh::Image& client) {
    if (client.empty()) return false;
    int blue = 0;
    // Samples every tenth pixel in both directions. On an 800 x 600 canvas that is 56 rows of 80
    // samples, 4480 in all, of which more than 100 must have some blue.
    for (int y = 40; y < client.height(); y += 10)
        for (int x = 0; x < client.width(); x += 10) blue += client.pixel(x, y).b != 0;
    return blue > 100;
}

}  // namespace

// A null title means the window keeps the backend's default, which canvasTitle looks up; with the
// kit that is the program's name.
const ProgramRow kProgramRows[3] = {
    {"curvelab", nullptr, 800, 600, true, curvelabDrawn},
    {"cloudsky", "Different use of Perlin Noise function", 768, 512, false, cloudskyDrawn},
    {"wavefield", "Perlin noise demo", 800, 600, false, wavefieldDrawn},
};

// gtest accepts only letters, digits and underscores in these names and wants them unique, so a
// new row's name must keep to that.
std::string rowName(const testing::TestParamInfo<ProgramRow>& info) { return info.param.name; }

// gtest finds this overload by the argument's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ProgramRow& row, std::ostream* out) { *out << row.name; }

std::string canvasTitle(const ProgramRow& row, const Backend& backend) {
    return row.title ? row.title : backend.defaultTitle(row.name);
}

// Compares later screenshots with a first one and returns true as soon as one sampled pixel
// differs. The top 30 rows are left out, so a change in the text there does not count as drawing.
bool keepsDrawing(Display* d, const Canvas& canvas, const ProgramRow& row) {
    constexpr int kTextRows = 30;
    const xh::Image before = clientShot(d, canvas);
    if (before.empty()) return false;
    if (row.changesOnSpace) {
        // Held, as a hand holds it, since the program reads the bar once a
        // frame: the frame stands without its caption until the release.
        xh::focusWindow(d, canvas.window);
        xh::sleepMs(50);
        xh::pressKey(d, XK_space);
    }
    const bool changed = xh::waitFor(
        [&] {
            // A failed shot counts as "no change yet", so polling goes on instead of ending the
            // check.
            const xh::Image now = clientShot(d, canvas);
            if (now.empty()) return false;
            for (int y = kTextRows; y < canvas.height; y += 7)
                for (int x = 0; x < canvas.width; x += 7)
                    if (now.pixel(x, y) != before.pixel(x, y)) return true;
            return false;
        },
        10000, 50);
    // Nothing returns between the press and this release, so the key cannot stay held down for
    // later checks.
    if (row.changesOnSpace) xh::releaseKey(d, XK_space);
    return changed;
}

// An 800 x 600 window belongs at 240, 212 on the 1280 x 1024 screen. One pixel either way is
// allowed, since an odd remainder can be rounded up or down.
bool isCentred(const xh::Geometry& g) {
    const int x = (kScreenWidth - g.width) / 2;
    const int y = (kScreenHeight - g.height) / 2;
    return std::abs(g.x - x) <= 1 && std::abs(g.y - y) <= 1;
}

// Sends four close requests in a fixed order: open the box, repeat the request while it is open,
// reopen it after Cancel, and reopen it after its own close button. OK comes last because it ends
// the program. A failed ASSERT returns early and can leave the program running, so the caller has
// to clean up.
void expectCloseConfirmation(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                             const std::string& programPath, const std::string& artefact, const Backend& backend,
                             const std::function<bool()>& stillWorking, bool useMouseForCancel) {
    xh::installQuietErrorHandler();
    Display* d = server.connection();
    const pid_t pid = program.pid();
    // The boxes of the program: by its pid where its windows carry it, and
    // by their title.
    const auto openBoxes = [&] {
        // No window has pid -1, so without pids only the title decides.
        return boxesOf(d, backend.windowsCarryPid ? pid : -1, programPath, canvas);
    };

    // First request: the box appears, the backend's own, and takes the focus.
    xh::requestClose(d, canvas);
    std::optional<Window> box = backend.findBox(d, pid, programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box titled " << programPath << " after the close request";
    EXPECT_EQ(xh::windowTitle(d, *box), programPath);
    backend.expectBox(d, pid, canvas, *box, artefact + "-close-box");
    EXPECT_TRUE(program.running()) << "the program ended before the question was answered";

    // A repeated request while the box is open: no second box, and the open
    // one comes back to the front with the focus.
    // The canvas is given the focus and keeps it a moment, as a user's
    // click would leave it, before the request.
    xh::focusWindow(d, canvas);
    xh::waitFor([&] { return xh::inputFocus(d) == canvas; }, 1000);
    xh::sleepMs(300);
    xh::requestClose(d, canvas);
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == *box; }, 3000))
        << "a repeated close request does not give the box the focus back";
    // That no second box appears cannot be waited for, so one is given time to show up before the
    // boxes are counted.
    xh::sleepMs(300);
    EXPECT_EQ(openBoxes(), std::vector<Window>{*box}) << "a repeated close request opened another box";
    // X lists top-level windows from bottom to top, so the last one is in front.
    const std::vector<Window> stack = xh::topLevelWindows(d);
    EXPECT_TRUE(!stack.empty() && stack.back() == *box) << "the box is not on top";

    if (useMouseForCancel && backend.knowsCancelButton) {
        // Where the kit's own layout puts the Cancel button; a real click.
        const kit::dialog::Layout layout = kit::dialog::layOut(kCloseText, true);
        // The button's centre is given relative to the box, so the click lands wherever the box
        // stands on the screen.
        xh::movePointer(d, *box, layout.cancel.centreX(), layout.cancel.centreY());
        xh::sleepMs(50);
        xh::pressButton(d, 1);
        xh::sleepMs(50);
        xh::releaseButton(d, 1);
    } else {
        // Asking for the mouse where the button's place is unknown fails the test, but Escape
        // still closes the box so that the later steps can run.
        EXPECT_FALSE(useMouseForCancel) << "the " << backend.name << " backend's Cancel button is not known";
        xh::tapKey(d, XK_Escape);
    }
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d, *box); }, 5000))
        << "the message box stays after Cancel";
    // A program that wrongly quits on Cancel may take a moment to do so; checking at once could
    // miss it.
    xh::sleepMs(300);
    ASSERT_TRUE(program.running()) << "Cancel ended the program";
    EXPECT_TRUE(xh::isViewable(d, canvas)) << "the canvas is gone after Cancel";
    // An empty function means the caller has no such check.
    if (stillWorking) {
        EXPECT_TRUE(stillWorking()) << "the program stopped working after Cancel";
    }

    // The box's own close button counts as Cancel.
    xh::requestClose(d, canvas);
    box = backend.findBox(d, pid, programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box after the second close request";
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == *box; }, 3000));
    xh::requestClose(d, *box);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d, *box); }, 5000))
        << "the message box stays after its close button";
    xh::sleepMs(200);
    if (!program.running()) {
        // The process has already ended, so its exit code is fetched without waiting; -1 in the
        // message means none was available.
        const std::optional<int> code = program.waitExit(0);
        FAIL() << "the box's close button ended the program (exit code " << (code ? *code : -1) << ")";
    }

    // Another request: OK ends the process with exit code 0.
    xh::requestClose(d, canvas);
    box = backend.findBox(d, pid, programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box after the third close request";
    // Return goes to whichever window has the focus, so the key must not be sent before the box
    // has it.
    EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d) == *box; }, 3000))
        << "the box does not take the keyboard focus";
    xh::tapKey(d, XK_Return);
    // An empty result means the program was still running after ten seconds, which is reported
    // apart from a wrong exit code.
    const std::optional<int> code = program.waitExit(10000);
    ASSERT_TRUE(code) << "the program still runs after OK";
    EXPECT_EQ(*code, 0);
}

}  // namespace e2e

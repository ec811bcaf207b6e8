// End-to-end tests of the Windows programs: the cross-built .exe files run
// under Wine on a private Xvfb (no window manager; one test has openbox on
// a server of its own), driven with real X input and checked through
// screenshots, as the Linux end-to-end tests do.
//
// Needs WINEPREFIX (a 32-bit prefix with the X11 driver's Managed=N) in the
// environment; tools/windows.sh provides it. The programs are copied into
// the prefix and run as C:\noise\<name>.exe, so their captions (the close
// question's is the program's path) read the same on every machine. With
// NOISE_WINE_PROGRAMS set to a Windows folder (say, where the installer put
// them), the programs found there are run instead and nothing is copied. What
// the programs compute with Windows's own rand comes from win_expect.exe of
// the same build, and input_order_probe.exe of it is the kit program that
// checks the order of input and paints. Screenshots go to
// NOISE_SCREENSHOT_DIR in the build tree.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "close_check.h"
#include "curvelab_model.h"
#include "files.h"
#include "xharness.h"

namespace {

const std::string kBuild = NOISE_WINDOWS_BUILD_DIR;
const std::string kShots = NOISE_SCREENSHOT_DIR;
// Where the programs run from inside the prefix (drive C: is its drive_c):
// their copies in C:\noise, or the folder NOISE_WINE_PROGRAMS names.
const char* const kGivenFolder = std::getenv("NOISE_WINE_PROGRAMS");
const std::string kProgramFolder = kGivenFolder && *kGivenFolder ? kGivenFolder : "C:\\noise";

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// One Xvfb for the whole run, and Wine's server restarted on it, so that
// Wine sees this display's screen.
class WineDisplay : public testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<xh::XvfbServer>();
        xh::installQuietErrorHandler();
        runToEnd({"wineserver", "-k"});
        // F12 saves into the user's Pictures folder when there is one: here
        // it names none that exists, so the pictures go into the program's
        // current folder, the test's own; WinePicture sets one of its own.
        setPicturesFolder("Z:\\nonexistent-pictures-folder");
    }

    // Points the prefix's Pictures folder (FOLDERID_Pictures) at `folder`, a
    // Windows path; true when the registry took it.
    bool setPicturesFolder(const std::string& folder) {
        return runToEnd({"wine", "reg", "add",
                         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "/v",
                         "My Pictures", "/t", "REG_EXPAND_SZ", "/d", folder, "/f"}) == 0;
    }
    void TearDown() override {
        runToEnd({"wineserver", "-k"});
        server_.reset();
    }
    xh::XvfbServer& server() { return *server_; }
    xh::Environment environment() const { return {{"DISPLAY", server_->display()}}; }

    // Runs a command on this display and returns its exit code (-1 when it
    // does not end within a minute).
    int runToEnd(const std::vector<std::string>& argv, const std::string& output = "") {
        xh::Environment env;
        if (server_) env = environment();
        xh::ProgramProcess p(argv, env, output);
        return p.waitExit(60000).value_or(-1);
    }

private:
    std::unique_ptr<xh::XvfbServer> server_;
};
WineDisplay* wineDisplay = nullptr;

std::string builtExe(const std::string& name) { return kBuild + "/" + name + "/" + name + ".exe"; }

// The program's path as it sees it: its copy in the prefix's C:\noise.
std::string programPath(const std::string& name) { return kProgramFolder + "\\" + name + ".exe"; }

// A Linux path as a Wine program sees it, through Wine's drive Z:.
std::string windowsPath(const std::string& path) {
    std::string w = "Z:" + path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// Copies the three programs into the prefix's C:\noise.
bool installPrograms() {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("WINEPREFIX")) / "drive_c" / "noise";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* name : {"curvelab", "cloudsky", "wavefield"}) {
        std::filesystem::copy_file(builtExe(name), folder / (std::string(name) + ".exe"),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "cannot copy %s into %s: %s\n", builtExe(name).c_str(), folder.c_str(),
                         error.message().c_str());
            return false;
        }
    }
    return true;
}

// Part of an image; the rectangle must lie inside it.
xh::Image crop(const xh::Image& image, int left, int top, int width, int height) {
    xh::Image part(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) part.setPixel(x, y, image.pixel(left + x, top + y));
    return part;
}

void save(const xh::Image& image, const std::string& name) {
    const std::string path = kShots + "/" + name + ".png";
    EXPECT_TRUE(xh::savePng(image, path)) << path;
}

int darkPixels(const xh::Image& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const xh::Rgb c = image.pixel(x, y);
            count += c.r < 80 && c.g < 80 && c.b < 80;
        }
    return count;
}

// Waits until the box shows dark text (the question and the button labels)
// and stays the same: Wine paints it a piece at a time. Returns its picture.
xh::Image settledBox(Display* d, Window box) {
    xh::Image shot;
    const bool painted = xh::waitFor([&] {
        const xh::Image previous = shot;
        shot = xh::screenshot(d, box);
        return !shot.empty() && darkPixels(shot) > 200 && xh::samePicture(shot, previous);
    }, 10000, 150);
    EXPECT_TRUE(painted) << "the message box shows no settled text";
    return shot;
}

// The viewable top-level windows titled `title`.
std::vector<Window> windowsTitled(Display* d, const std::string& title) {
    std::vector<Window> found;
    for (Window w : xh::topLevelWindows(d))
        if (xh::isViewable(d, w) && xh::windowTitle(d, w) == title) found.push_back(w);
    return found;
}

// The Windows backend under Wine without a window manager: Wine draws each
// top-level window's frame (borders and caption) inside its X window, the
// windows do not carry the program's process id (Wine starts it), and the
// close question is Windows's message box, whose buttons the test does not
// place.
const e2e::Backend& wineBackend() {
    static const e2e::Backend backend{
        "Wine",
        [](const std::string& program) { return program + ".exe"; },
        false,
        true,
        [](Display* d, pid_t, const std::string& title, Window canvas, int timeoutMs) {
            return xh::findWindowByTitle(d, title, timeoutMs, {canvas});
        },
        [](Display* d, pid_t, Window, Window box, const std::string& artefact) { save(settledBox(d, box), artefact); },
        false,
    };
    return backend;
}

// The program's canvas on the run's display, centred on its screen.
e2e::Canvas expectCanvas(xh::ProgramProcess& program, const std::string& title, int width, int height) {
    return e2e::expectCanvas(wineDisplay->server(), program, title, width, height, wineBackend());
}

// Starts C:\noise\<name>.exe under Wine in the Linux folder `folder` (its
// current folder), on the display of `env`, with its stdout in `output`
// when that is not empty.
xh::ProgramProcess* startProgram(const std::string& name, const std::string& folder, const xh::Environment& env,
                                 const std::string& output = "", const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec wine \"$@\"", "sh", folder,
                                  programPath(name)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return new xh::ProgramProcess(argv, env, output);
}

xh::ProgramProcess* startExe(const std::string& name) {
    return startProgram(name, testing::TempDir(), wineDisplay->environment());
}

// What win_expect.exe prints for the arguments.
std::string winExpect(const std::vector<std::string>& args) {
    const std::string out = testing::TempDir() + "win_expect.out";
    std::vector<std::string> argv{"wine", kBuild + "/tests/windows/win_expect.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(wineDisplay->runToEnd(argv, out), 0);
    return support::readFile(out);
}

// curvelab's 20 starting heights as the Windows build draws them (win_expect
// "heights", under Wine), into `heights`; a fatal failure when fewer come.
void readWindowsHeights(curvelab_model::Heights& heights) {
    std::istringstream in(winExpect({"heights"}));
    for (std::int32_t& v : heights) ASSERT_TRUE(in >> v);
}

// One byte of every pixel of the picture (the channel), row by row from the
// top, written to <tempdir><name>.raw; returns the file's path.
std::string channelFile(const xh::Image& picture, std::uint8_t xh::Rgb::*channel, const std::string& name) {
    const std::string path = testing::TempDir() + name + ".raw";
    std::vector<char> bytes;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) bytes.push_back(static_cast<char>(picture.pixel(x, y).*channel));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Asks win_expect which seed, read from the clock between `before` and
// `after` (a second of slack either side), and which frame up to maxFrame
// give the program's picture whose bytes are in `shot`; checks that one
// does ("SEED FRAME").
void expectSeedAndFrame(const std::string& program, const std::string& shot, long long before, long long after,
                        int maxFrame) {
    const long long first = before - 1, last = after + 1;
    const std::string answer = winExpect(
        {program + "-match", shot, std::to_string(first), std::to_string(last), std::to_string(maxFrame)});
    std::istringstream in(answer);
    long long seed = 0;
    int frame = 0;
    ASSERT_TRUE(in >> seed >> frame) << program << ": no seed in " << first << " ... " << last
                                     << " and no frame up to " << maxFrame << " gives this picture ("
                                     << answer << ")";
    EXPECT_GE(seed, first);
    EXPECT_LE(seed, last);
    EXPECT_GE(frame, 1);
    EXPECT_LE(frame, maxFrame);
    std::printf("%s: seed %lld, frame %d\n", program.c_str(), seed, frame);
}

// --- curvelab --------------------------------------------------------------

namespace model = curvelab_model;

constexpr int kCurveWidth = model::kWidth;
constexpr int kCurveHeight = model::kHeight;

xh::Rgb rgb(model::Colour c) { return xh::Rgb{c.red, c.green, c.blue}; }

// True when the columns between the markers show the method's curve colour
// at the curve's y (a pixel or so above or below, for the 2-pixel pen).
bool showsCurve(const xh::Image& shot, const model::Heights& h, int mode) {
    int hits = 0, tried = 0;
    // Halfway between markers (x = 40 k + 20), where no disc covers it.
    for (int cx = 100; cx < 760; cx += 40) {
        const int y = model::curveY(h, mode, cx);
        if (y < 80 || y >= kCurveHeight - 1) continue;
        ++tried;
        for (int dy = -1; dy <= 1; ++dy)
            if (shot.pixel(cx, y + dy) == rgb(model::penColour(mode))) {
                ++hits;
                break;
            }
    }
    return tried > 0 && hits == tried;
}

// The caption (black text in the top-left corner) is the only dark thing on
// the canvas; its pixels are counted there.
int captionPixels(const xh::Image& shot) {
    int count = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < kCurveWidth; ++x) {
            const xh::Rgb c = shot.pixel(x, y);
            count += c.r < 80 && c.g < 80 && c.b < 80;
        }
    return count;
}

bool markersAt(const xh::Image& shot, const model::Heights& h) {
    for (int i = 1; i < model::kPoints; ++i) {
        const int y = model::markerY(h, i);
        if (y < 0 || y >= kCurveHeight) continue;
        if (shot.pixel(model::markerX(i), y) != rgb(model::kMarkerColour)) return false;
    }
    return true;
}

// Drags curvelab's point 5 from where `heights` has it to program y 150
// and lets go, with the pointer at `scale` times the program positions;
// `programPicture` gives the program's picture from a screenshot of the
// client area (empty when it cannot). Each step waits until the window
// shows the point there, so that a slow frame (the machine busy) cannot
// miss the grab or the end. A first move of 2 pixels stays within the
// grab's reach even when the program sees the press only after it; since
// the point is found within a pixel or two, and an unmoved point passes for
// one moved 2 pixels, the window must also differ from its picture before
// the drag, which it does only once the point was taken. Afterwards
// `heights` has the point at 150 and `shot` holds the last screenshot.
// Returns "" when the point followed, else where it stopped following.
std::string dragPointFiveTo150(Display* d, const e2e::Canvas& canvas, model::Heights& heights, int scale,
                               xh::Image (*programPicture)(const xh::Image&), xh::Image& shot) {
    const xh::Image unmoved = e2e::clientShot(d, canvas);
    const auto pointShownAt = [&](int y) {
        model::Heights moved = heights;
        moved[5] = kCurveHeight - y;
        return xh::waitFor([&] {
            shot = e2e::clientShot(d, canvas);
            const xh::Image picture = shot.empty() ? xh::Image() : programPicture(shot);
            return !picture.empty() && !xh::samePicture(shot, unmoved) && markersAt(picture, moved) &&
                   showsCurve(picture, moved, 0);
        }, 10000, 50);
    };
    const auto pointerTo = [&](int y) {
        xh::movePointer(d, canvas.window, canvas.left + scale * model::markerX(5), canvas.top + scale * y);
    };
    const int startY = model::markerY(heights, 5);
    pointerTo(startY);
    xh::sleepMs(100);
    xh::pressButton(d, 1);
    xh::sleepMs(300);
    int goal = startY + (150 > startY ? 2 : -2);  // the program y the pointer was last moved to
    const int firstY = goal;
    pointerTo(goal);
    bool followed = pointShownAt(goal);
    for (int step = 1; step <= 4 && followed; ++step) {
        goal = firstY + (150 - firstY) * step / 4;
        pointerTo(goal);
        followed = pointShownAt(goal);
    }
    xh::releaseButton(d, 1);
    heights[5] = kCurveHeight - 150;
    if (followed && pointShownAt(150)) return "";
    return "point 5 did not follow the drag at " + std::to_string(scale) + "x from program y " +
           std::to_string(startY) + " to " + std::to_string(goal);
}

TEST(WineCurvelab, DrawsSwitchesMethodsAndDrags) {
    model::Heights heights{};
    ASSERT_NO_FATAL_FAILURE(readWindowsHeights(heights));
    const std::string exe = "curvelab";
    std::unique_ptr<xh::ProgramProcess> program(startExe(exe));
    const e2e::Canvas canvas = expectCanvas(*program, "curvelab.exe", kCurveWidth, kCurveHeight);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();

    xh::Image shot;
    const bool drawn = xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        return !shot.empty() && markersAt(shot, heights) && showsCurve(shot, heights, 0);
    }, 20000, 50);
    save(shot, "curvelab");
    ASSERT_TRUE(drawn) << "no linear curve through the markers";

    // The space bar: one press, one method further. The program reads the
    // bar once a frame, so the bar is held (as a hand holds it) until the
    // window shows the frame without its caption, which it shows only
    // while it waits for the bar's release; then it is let go.
    xh::focusWindow(d, canvas.window);
    xh::sleepMs(100);
    for (int press = 1; press <= 3; ++press) {
        const int before = (press - 1) % 3;
        xh::pressKey(d, XK_space);
        const bool held = xh::waitFor([&] {
            shot = e2e::clientShot(d, canvas);
            return !shot.empty() && captionPixels(shot) == 0 && markersAt(shot, heights) &&
                   showsCurve(shot, heights, before);
        }, 10000, 30);
        xh::releaseKey(d, XK_space);
        EXPECT_TRUE(held) << "press " << press << ": no frame without its caption while the bar is held";
        EXPECT_TRUE(xh::waitFor([&] {
            shot = e2e::clientShot(d, canvas);
            return !shot.empty() && captionPixels(shot) >= 300 && showsCurve(shot, heights, press % 3);
        }, 10000, 30)) << "after " << press << " presses";
        if (press == 2) save(shot, "curvelab-cubic");
    }

    // Drag point 5 up to y = 150 and let go.
    EXPECT_EQ(dragPointFiveTo150(d, canvas, heights, 1, [](const xh::Image& picture) { return picture; }, shot), "");
    save(shot, "curvelab-dragged");
}

// --- wavefield -------------------------------------------------------------

// A program that seeds its generator with srand(time(0)), started between
// two readings of the clock.
struct SeededRun {
    std::unique_ptr<xh::ProgramProcess> program;
    e2e::Canvas canvas;
    long long before = 0;  // the clock before the start
    long long after = 0;   // and once its canvas is there
};

SeededRun startSeeded(const std::string& name, const std::string& title, int width, int height) {
    SeededRun run;
    run.before = static_cast<long long>(std::time(nullptr));
    run.program.reset(startExe(name));
    run.canvas = expectCanvas(*run.program, title, width, height);
    run.after = static_cast<long long>(std::time(nullptr));
    return run;
}

TEST(WineWavefield, ShowsTheExactFieldOfItsSeed) {
    const SeededRun run = startSeeded("wavefield", "Perlin noise demo", 800, 600);
    ASSERT_FALSE(HasFailure());
    const e2e::Canvas& canvas = run.canvas;
    Display* d = wineDisplay->server().connection();

    // The first frames, while the frame number is still small.
    xh::Image shot;
    ASSERT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        return !shot.empty() && shot.pixel(400, 300) != xh::Rgb{};
    }, 20000, 20));
    save(shot, "wavefield");
    // srand(time(0)) ran between the two readings; the helper finds the
    // seed and the frame whose blue bytes are the screenshot's.
    expectSeedAndFrame("wavefield", channelFile(shot, &xh::Rgb::b, "wavefield-blue"), run.before, run.after, 1500);
}

// --- cloudsky --------------------------------------------------------------

TEST(WineCloudsky, ShowsTheExactSkyOfItsSeed) {
    const SeededRun run = startSeeded("cloudsky", "Different use of Perlin Noise function", 768, 512);
    ASSERT_FALSE(HasFailure());
    const e2e::Canvas& canvas = run.canvas;
    Display* d = wineDisplay->server().connection();
    xh::Image shot;
    // Every sky colour has red = v, green = 180 + 55v/256, blue = 230 + 26v/256.
    const auto isSky = [](xh::Rgb c) {
        return c.g == 180 + 55 * c.r / 256 && c.b == 230 + 26 * c.r / 256;
    };
    ASSERT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        if (shot.empty()) return false;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!isSky(shot.pixel(x, y))) return false;
        return true;
    }, 20000, 20)) << "the canvas does not show sky colours";
    save(shot, "cloudsky");
    // srand(time(0)) ran between the two readings; the helper finds the
    // seed and the frame whose octave sum is the screenshot's noise (the
    // red bytes).
    expectSeedAndFrame("cloudsky", channelFile(shot, &xh::Rgb::r, "cloudsky-noise"), run.before, run.after, 3000);
}

// --- the close question of each program -----------------------------------

// The same table of programs and the same dialogue as on Linux
// (tests/e2e/close_e2e_test.cpp), with Windows's message box.
class WineClose : public testing::TestWithParam<e2e::ProgramRow> {};

TEST_P(WineClose, AsksAndCancelKeepsItRunning) {
    const e2e::ProgramRow& row = GetParam();
    std::unique_ptr<xh::ProgramProcess> program(startExe(row.name));
    const e2e::Canvas canvas =
        expectCanvas(*program, e2e::canvasTitle(row, wineBackend()), row.width, row.height);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();
    xh::Image shot;
    ASSERT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        return row.drawn(shot);
    }, 20000, 20)) << "no frame appears";
    e2e::expectCloseConfirmation(wineDisplay->server(), *program, canvas.window, programPath(row.name),
                                 row.name, wineBackend(),
                                 [&] { return e2e::keepsDrawing(d, canvas, row); });
}

INSTANTIATE_TEST_SUITE_P(Programs, WineClose, testing::ValuesIn(e2e::kProgramRows), e2e::rowName);

// --- the close question in front of its canvas -----------------------------

// The window that has the X keyboard focus.
Window focusedWindow(Display* d) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

// Position of w among the top-level windows, bottom to top; -1 when absent.
int stackingIndex(Display* d, Window w) {
    const std::vector<Window> order = xh::topLevelWindows(d);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == w) return static_cast<int>(i);
    return -1;
}

// The share of pixels that two pictures of one size have in common.
double sharedPixels(const xh::Image& a, const xh::Image& b) {
    if (a.empty() || a.width() != b.width() || a.height() != b.height()) return 0;
    long same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) same += a.pixel(x, y) == b.pixel(x, y);
    return static_cast<double>(same) / (static_cast<double>(a.width()) * a.height());
}

// A plain X window of another client, covering a rectangle of the screen
// and holding the keyboard focus, as another program's window would.
class CoveringWindow {
public:
    CoveringWindow(Display* d, const xh::Geometry& area) : d_(d) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = False;
        attributes.background_pixel = 0x00FF00;
        window_ = XCreateWindow(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                                static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel, &attributes);
        XMapRaised(d, window_);
        XSync(d, False);
    }
    ~CoveringWindow() {
        XDestroyWindow(d_, window_);
        XSync(d_, False);
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;
    Window window() const { return window_; }

private:
    Display* d_;
    Window window_;
};

// True when the two pictures of a box agree to the pixel below its caption
// bar, which Wine draws in one colour for the active window and in another
// for the others.
bool sameBelowCaption(const xh::Image& a, const xh::Image& b) {
    constexpr int kCaptionBar = 24;  // border and caption, in pixels
    if (a.empty() || a.width() != b.width() || a.height() != b.height() || a.height() <= kCaptionBar) return false;
    return xh::samePicture(crop(a, 0, kCaptionBar, a.width(), a.height() - kCaptionBar),
                     crop(b, 0, kCaptionBar, b.width(), b.height() - kCaptionBar));
}

// wavefield redraws its canvas all the time, so what the screen shows where
// the box stands tells whether the box is in front.
TEST(WineCloseQuestion, StaysInFrontOfItsCanvasAndComesForwardOnARepeatedRequest) {
    const std::string name = "wavefield";
    std::unique_ptr<xh::ProgramProcess> program(startExe(name));
    const e2e::Canvas canvas = expectCanvas(*program, "Perlin noise demo", 800, 600);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();
    const std::string title = programPath(name);

    xh::requestClose(d, canvas.window);
    const std::optional<Window> box = xh::findWindowByTitle(d, title, 10000, {canvas.window});
    ASSERT_TRUE(box) << "no message box titled " << title;
    const xh::Image boxShot = settledBox(d, *box);
    const std::optional<xh::Geometry> boxAt = xh::windowGeometry(d, *box);
    const std::optional<xh::Geometry> canvasAt = xh::windowGeometry(d, canvas.window);
    ASSERT_TRUE(boxAt && canvasAt);
    // What the screen shows where the box stands.
    const auto boxShown = [&] {
        const xh::Image screen = xh::screenshot(d, DefaultRootWindow(d));
        if (screen.width() < boxAt->x + boxAt->width || screen.height() < boxAt->y + boxAt->height)
            return xh::Image();
        return crop(screen, boxAt->x, boxAt->y, boxAt->width, boxAt->height);
    };

    // A click on the canvas beside the box leaves the box in front, with
    // the keyboard focus.
    const int clickX = 20, clickY = 580;
    const int rootX = canvasAt->x + canvas.left + clickX, rootY = canvasAt->y + canvas.top + clickY;
    ASSERT_FALSE(rootX >= boxAt->x && rootX < boxAt->x + boxAt->width && rootY >= boxAt->y &&
                 rootY < boxAt->y + boxAt->height)
        << "the click would land on the box";
    xh::movePointer(d, canvas.window, canvas.left + clickX, canvas.top + clickY);
    xh::sleepMs(100);
    xh::pressButton(d, 1);
    xh::sleepMs(50);
    xh::releaseButton(d, 1);
    xh::sleepMs(500);
    EXPECT_GT(stackingIndex(d, *box), stackingIndex(d, canvas.window)) << "the canvas stands over the box";
    xh::Image shown;
    EXPECT_TRUE(xh::waitFor([&] {
        shown = boxShown();
        return sameBelowCaption(shown, boxShot);
    }, 3000, 50)) << "the screen does not show the box where it stands: " << sharedPixels(shown, boxShot) << " of the pixels shared";
    save(shown, "wavefield-close-box-after-click");
    EXPECT_TRUE(xh::waitFor([&] { return focusedWindow(d) == *box; }, 3000)) << "the box lost the focus";
    // The canvas goes on refreshing while the question is open.
    const xh::Image first = e2e::clientShot(d, canvas);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::samePicture(e2e::clientShot(d, canvas), first); }, 5000, 50))
        << "the canvas stood still while the question was open";

    // Another program's window covers the box and takes the focus; a
    // repeated close request brings the same box forward with the focus.
    {
        CoveringWindow cover(d, *boxAt);
        xh::focusWindow(d, cover.window());
        ASSERT_TRUE(xh::waitFor([&] { return sharedPixels(boxShown(), boxShot) < 0.05; }, 3000, 50))
            << "the box is not covered";
        xh::requestClose(d, canvas.window);
        EXPECT_TRUE(xh::waitFor([&] { return focusedWindow(d) == *box; }, 5000)) << "the box did not take the focus";
        EXPECT_TRUE(xh::waitFor([&] {
            shown = boxShown();
            return sameBelowCaption(shown, boxShot);
        }, 3000, 50)) << "the box did not come forward: " << sharedPixels(shown, boxShot) << " of the pixels shared";
        save(shown, "wavefield-close-box-brought-forward");
        EXPECT_GT(stackingIndex(d, *box), stackingIndex(d, cover.window()));
        xh::sleepMs(500);
        EXPECT_EQ(windowsTitled(d, title).size(), 1u) << "a second box";
    }
    // Escape, typed with no window focused by hand, reaches the box.
    xh::tapKey(d, XK_Escape);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d, *box); }, 5000)) << "Escape did not reach the box";
    xh::sleepMs(300);
    ASSERT_TRUE(program->running()) << "Cancel ended the program";

    xh::requestClose(d, canvas.window);
    const std::optional<Window> again = xh::findWindowByTitle(d, title, 10000, {canvas.window});
    ASSERT_TRUE(again) << "no message box after Cancel";
    xh::focusWindow(d, *again);
    xh::tapKey(d, XK_Return);
    const std::optional<int> code = program->waitExit(10000);
    ASSERT_TRUE(code) << "OK did not end the program";
    EXPECT_EQ(*code, 0);
}

// --- F12 -------------------------------------------------------------------

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// While the space bar is held curvelab stands still, so the window and the
// saved picture can be compared to the pixel.
TEST(WinePicture, F12SavesWhatTheWindowShowsAsANewPngAndPrintsItsPath) {
    model::Heights heights{};
    ASSERT_NO_FATAL_FAILURE(readWindowsHeights(heights));
    std::string folder = testing::TempDir() + "noise-f12-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    // A picture of an earlier run is not touched.
    const std::string earlier = folder + "/curvelab-1.png";
    const std::string earlierBytes = "an earlier picture";
    std::ofstream(earlier, std::ios::binary) << earlierBytes;
    const std::string output = folder + ".out";

    std::unique_ptr<xh::ProgramProcess> program(
        startProgram("curvelab", folder, wineDisplay->environment(), output));
    const e2e::Canvas canvas = expectCanvas(*program, "curvelab.exe", kCurveWidth, kCurveHeight);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();
    xh::Image shot;
    ASSERT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        return !shot.empty() && markersAt(shot, heights) && showsCurve(shot, heights, 0);
    }, 20000, 50)) << "no linear curve through the markers";

    xh::focusWindow(d, canvas.window);
    xh::sleepMs(100);
    xh::pressKey(d, XK_space);
    ASSERT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        return !shot.empty() && captionPixels(shot) == 0 && markersAt(shot, heights) &&
               showsCurve(shot, heights, 0);
    }, 10000, 30)) << "no frame standing still while the bar is held";

    for (int n : {2, 3}) {
        SCOPED_TRACE("picture " + std::to_string(n));
        const std::string file = "curvelab-" + std::to_string(n) + ".png";
        const std::string path = folder + "/" + file;
        xh::tapKey(d, XK_F12);
        std::vector<std::string> printed;
        EXPECT_TRUE(xh::waitFor([&] {
            printed = linesOf(support::readFile(output));
            return printed.size() >= static_cast<std::size_t>(n - 1);
        }, 10000, 50)) << "no path printed";
        ASSERT_EQ(printed.size(), static_cast<std::size_t>(n - 1));
        EXPECT_EQ(printed.back(), windowsPath(folder) + "\\" + file);
        xh::Image saved;
        ASSERT_TRUE(xh::waitFor([&] {
            saved = xh::loadPng(path);
            return !saved.empty();
        }, 5000, 50)) << "no PNG at " << path;
        ASSERT_EQ(saved.width(), kCurveWidth);
        ASSERT_EQ(saved.height(), kCurveHeight);
        EXPECT_TRUE(markersAt(saved, heights) && showsCurve(saved, heights, 0) && captionPixels(saved) == 0)
            << "the picture is not the frame on the screen";
        EXPECT_TRUE(xh::samePicture(saved, e2e::clientShot(d, canvas))) << "the picture differs from the window's pixels";
    }
    xh::releaseKey(d, XK_space);
    EXPECT_EQ(support::readFile(earlier), earlierBytes) << "an existing file was overwritten";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"curvelab-1.png", "curvelab-2.png", "curvelab-3.png"}));
    EXPECT_TRUE(program->running());
    program.reset();
    std::filesystem::remove_all(folder);
    std::filesystem::remove(output);
}

// F12 goes into the user's Pictures folder (FOLDERID_Pictures) where it
// exists, whatever the current folder; the printed path says where, and
// nothing else is left in the folder (the picture is written under a
// hidden name first).
TEST(WinePicture, F12SavesIntoThePicturesFolder) {
    std::string pictures = testing::TempDir() + "noise-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(&pictures[0]), nullptr);
    std::string elsewhere = testing::TempDir() + "noise-elsewhere-XXXXXX";
    ASSERT_NE(mkdtemp(&elsewhere[0]), nullptr);
    ASSERT_TRUE(wineDisplay->setPicturesFolder(windowsPath(pictures)));
    const std::string output = pictures + ".out";
    std::unique_ptr<xh::ProgramProcess> program(
        startProgram("wavefield", elsewhere, wineDisplay->environment(), output));
    const e2e::Canvas canvas = expectCanvas(*program, "Perlin noise demo", kCurveWidth, kCurveHeight);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();
    xh::focusWindow(d, canvas.window);
    xh::sleepMs(100);
    xh::tapKey(d, XK_F12);
    std::vector<std::string> printed;
    EXPECT_TRUE(xh::waitFor([&] {
        printed = linesOf(support::readFile(output));
        return !printed.empty();
    }, 10000, 50)) << "no path printed";
    wineDisplay->setPicturesFolder("Z:\\nonexistent-pictures-folder");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], windowsPath(pictures) + "\\wavefield-1.png");
    EXPECT_EQ(xh::loadPng(pictures + "/wavefield-1.png").width(), kCurveWidth);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pictures)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"wavefield-1.png"});
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "a file in the current folder";
    program.reset();
    std::filesystem::remove_all(pictures);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::remove(output);
}

// --- options ---------------------------------------------------------------

// The command line, as on Linux: one table of arguments, each run with
// Wine's display and without one, giving the exit status and which stream
// the text goes to (the kit reads the options before the window opens).
TEST(WineOptions, EachCommandLineGivesItsStatusAndStream) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool onStdout;
        std::string text;  // the whole text; with a trailing '*', its start
    };
    const std::string version = std::string("curvelab (noise demos) ") + NOISE_VERSION + "\n";
    const Case cases[] = {
        {{"--version"}, 0, true, version},
        {{"--help"}, 0, true, "Usage: curvelab [OPTION]...\n*"},
        {{"--help", "--bogus"}, 0, true, "Usage: curvelab [OPTION]...\n*"},
        {{"--bogus"}, 2, false, "curvelab: unrecognized option '--bogus'\nTry 'curvelab --help'.\n"},
        {{"--scale"}, 2, false, "curvelab: option '--scale' requires an argument\nTry 'curvelab --help'.\n"},
        {{"--scale", "9"}, 2, false,
         "curvelab: invalid argument '9' for '--scale': give a number from 0.5 to 8\nTry 'curvelab --help'.\n"},
        {{"--fullscreen=yes"}, 2, false,
         "curvelab: option '--fullscreen' doesn't allow an argument\nTry 'curvelab --help'.\n"},
    };
    const std::string out = testing::TempDir() + "wine-options.out";
    const std::string err = testing::TempDir() + "wine-options.err";
    // Without the \r a text-mode stream writes before each \n.
    const auto text = [](const std::string& path) {
        std::string t = support::readFile(path);
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        return t;
    };
    for (const bool withDisplay : {true, false}) {
        for (const Case& c : cases) {
            std::string shown;
            for (const std::string& a : c.arguments) shown += " " + a;
            SCOPED_TRACE(shown + (withDisplay ? " with a display" : " without a display"));
            std::vector<std::string> argv{"sh", "-c",
                                          std::string(withDisplay ? "" : "unset DISPLAY; ") +
                                              "out=$1 err=$2; shift 2; exec wine \"$@\" >\"$out\" 2>\"$err\"",
                                          "sh", out, err, programPath("curvelab")};
            argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
            xh::ProgramProcess program(argv, withDisplay ? wineDisplay->environment() : xh::Environment{});
            EXPECT_EQ(program.waitExit(60000).value_or(-1), c.exitCode);
            const std::string said = text(c.onStdout ? out : err);
            const std::string quiet = text(c.onStdout ? err : out);
            if (!c.text.empty() && c.text.back() == '*') {
                EXPECT_EQ(said.compare(0, c.text.size() - 1, c.text, 0, c.text.size() - 1), 0) << said;
                EXPECT_NE(said.find("\nExit status:\n"), std::string::npos) << said;
            } else {
                EXPECT_EQ(said, c.text);
            }
            EXPECT_EQ(quiet, "") << "on the other stream";
        }
    }
}

// --- an error box under a window manager -----------------------------------

// Wine's windows as a window manager manages them (the X11 driver's
// Managed), on this test's own display with openbox; the prefix's setting
// comes back at the end.
class ManagedWineScreen {
public:
    ManagedWineScreen() {
        wineDisplay->runToEnd({"wineserver", "-k"});
        server_ = std::make_unique<xh::XvfbServer>();
        manager_ = std::make_unique<xh::WindowManager>(*server_, "openbox");
        setManaged("Y");
    }
    ~ManagedWineScreen() {
        setManaged("N");
        wineDisplay->runToEnd({"wineserver", "-k"});
    }
    Display* connection() const { return server_->connection(); }
    xh::Environment environment() const { return {{"DISPLAY", server_->display()}}; }

private:
    void setManaged(const char* value) {
        xh::ProgramProcess reg({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d",
                                value, "/f"},
                               environment());
        EXPECT_EQ(reg.waitExit(60000).value_or(-1), 0) << "wine reg add Managed " << value;
    }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::WindowManager> manager_;
};

// An error box ("Ошибка программы") is owned by the canvas: the window
// manager keeps it in front of the canvas even when the canvas is clicked,
// and the canvas, not disabled by it, still takes a close request. The
// failure: F12 in a folder that has been removed since the program started.
TEST(WineErrorBox, IsOwnedByTheCanvasAndStaysInFrontOfItUnderAWindowManager) {
    std::string folder = testing::TempDir() + "noise-gone-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    ManagedWineScreen screen;
    Display* d = screen.connection();
    std::unique_ptr<xh::ProgramProcess> program(startProgram("curvelab", folder, screen.environment()));
    const std::optional<Window> canvas = xh::findWindowByTitle(d, "curvelab.exe", 30000);
    ASSERT_TRUE(canvas) << "no canvas under openbox";
    xh::sleepMs(500);  // the program is under way in its folder
    std::filesystem::remove_all(folder);

    xh::focusWindow(d, *canvas);
    xh::tapKey(d, XK_F12);
    const std::optional<Window> box = xh::findWindowByTitle(d, "Ошибка программы", 15000, {*canvas});
    ASSERT_TRUE(box) << "no error box for the failed save";
    save(settledBox(d, *box), "error-box-managed");
    EXPECT_EQ(xh::transientFor(d, *box), std::optional<Window>(*canvas)) << "the box is not the canvas's own";
    EXPECT_TRUE(xh::waitFor([&] { return xh::isAbove(d, *box, *canvas); }, 5000)) << "the box opened behind the canvas";

    // A click on the canvas (openbox raises what is clicked) leaves the box
    // in front of it.
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *canvas);
    ASSERT_TRUE(g);
    xh::movePointer(d, *canvas, g->width / 2, g->height - 20);
    xh::pressButton(d, 1);
    xh::releaseButton(d, 1);
    xh::sleepMs(500);
    EXPECT_TRUE(xh::isAbove(d, *box, *canvas)) << "a click on the canvas brought it over the box";
    save(xh::screenshot(d, DefaultRootWindow(d)), "error-box-managed-after-click");

    // The canvas still takes a close request: the close question opens.
    xh::requestClose(d, *canvas);
    const std::optional<Window> question = xh::findWindowByTitle(d, programPath("curvelab"), 10000, {*canvas, *box});
    EXPECT_TRUE(question) << "the canvas took no close request while the error box was open";
    EXPECT_TRUE(program->running());
    program.reset();
}

// --- at rest while minimized -----------------------------------------------

// cloudsky.exe under openbox, minimized as its minimize button does it. Its
// frames never repeat, so the frame shown before and the first shown after
// it is restored (found afterwards by win_expect from the seed and the
// frame number) tell that the program went on with its next frames and
// made none for the seconds it was minimized.
TEST(WineResting, AMinimizedProgramMakesNoFramesAndGoesOnWhenRestored) {
    using Clock = std::chrono::steady_clock;
    ManagedWineScreen screen;
    Display* d = screen.connection();
    const long long before = static_cast<long long>(std::time(nullptr));
    const Clock::time_point start = Clock::now();
    std::unique_ptr<xh::ProgramProcess> program(startProgram("cloudsky", testing::TempDir(), screen.environment()));
    const std::optional<Window> window = xh::findWindowByTitle(d, "Different use of Perlin Noise function", 30000);
    ASSERT_TRUE(window) << "no canvas under openbox";
    const long long after = static_cast<long long>(std::time(nullptr));
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *window);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->width, 768) << "the X window is not the client area";
    ASSERT_EQ(g->height, 512) << "the X window is not the client area";
    const e2e::Canvas canvas{*window, 0, 0, 768, 512};
    // A screenshot showing the sky, and when it was taken.
    const auto shoot = [&](Clock::time_point& at) {
        xh::Image shot;
        xh::waitFor([&] {
            shot = e2e::clientShot(d, canvas);
            return !shot.empty() && shot.pixel(384, 256) != xh::Rgb{};
        }, 20000, 20);
        at = Clock::now();
        return shot;
    };
    const auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };

    Clock::time_point t1, t2, t3;
    const xh::Image first = shoot(t1);
    xh::sleepMs(1000);
    const xh::Image second = shoot(t2);
    xh::minimizeWindow(d, *window);
    ASSERT_TRUE(xh::waitFor([&] { return xh::isMinimized(d, *window); }, 5000)) << "not minimized";
    const Clock::time_point minimized = Clock::now();
    xh::sleepMs(3000);
    const Clock::time_point restoring = Clock::now();
    xh::activateWindow(d, *window);
    ASSERT_TRUE(xh::waitFor([&] { return !xh::isMinimized(d, *window) && xh::isViewable(d, *window); }, 5000));
    const xh::Image third = shoot(t3);
    program.reset();

    // The frames, found now that the program is gone.
    long long seed = 0;
    const int limit = static_cast<int>(300 * (seconds(start, t3) + 2));
    const auto frameOf = [&](const xh::Image& shot, const std::string& name) {
        const long long low = seed ? seed : before - 1, high = seed ? seed : after + 1;
        std::istringstream in(winExpect({"cloudsky-match", channelFile(shot, &xh::Rgb::r, name), std::to_string(low),
                                         std::to_string(high), std::to_string(limit)}));
        int frame = 0;
        if (!(in >> seed >> frame)) return 0;
        return frame;
    };
    const int f1 = frameOf(first, "resting-1");
    const int f2 = frameOf(second, "resting-2");
    const int f3 = frameOf(third, "resting-3");
    ASSERT_TRUE(f1 > 0 && f2 > f1 && f3 > 0) << "frames " << f1 << ", " << f2 << ", " << f3;
    const double pace = (f2 - f1) / seconds(t1, t2);
    // Shown between the second and third screenshots: all but the
    // minimized span; at the pace seen, with a second to spare.
    const double shown = seconds(t2, t3) - seconds(minimized, restoring);
    const double allowed = pace * (shown + 1.0);
    std::printf("pace %.0f frames/s; frame %d before, %d after; %.2f s minimized, %.2f s shown: %.0f allowed\n", pace,
                f2, f3, seconds(minimized, restoring), shown, allowed);
    EXPECT_GT(f3, f2) << "the program did not go on";
    EXPECT_LT(f3 - f2, allowed) << "the program made frames while minimized";
}

// --- a screen smaller than the window ---------------------------------------

// A second private Xvfb with a 640x480 screen, for one program.
class SmallScreen {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    SmallScreen() : output_(testing::TempDir() + "noise-small-xvfb.out") {
        server_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten",
                                     "tcp", "-noreset"},
            xh::Environment{}, output_);
        // Xvfb prints its display number once it takes clients.
        std::string number;
        xh::waitFor([&] {
            const std::string text = support::readFile(output_);
            if (text.find('\n') == std::string::npos) return false;
            number = text.substr(0, text.find('\n'));
            return true;
        }, 10000, 20);
        if (!number.empty()) {
            display_ = ":" + number;
            connection_ = XOpenDisplay(display_.c_str());
        }
    }
    ~SmallScreen() {
        if (connection_) XCloseDisplay(connection_);
        server_.reset();
        std::remove(output_.c_str());
    }
    Display* connection() const { return connection_; }
    xh::Environment environment() const { return {{"DISPLAY", display_}}; }

private:
    std::string output_;
    std::unique_ptr<xh::ProgramProcess> server_;
    std::string display_;
    Display* connection_ = nullptr;
};

// curvelab's 800x600 canvas and its frame do not fit on the screen:
// centred, its top-left corner would lie off the screen; it is placed at the
// screen's top-left instead, with the caption bar and the canvas's corner,
// where the program writes its caption, on the screen.
TEST(WineSmallScreen, AWindowLargerThanTheScreenShowsItsTopLeftCorner) {
    // Wine's desktop takes the screen of the display its server started on.
    wineDisplay->runToEnd({"wineserver", "-k"});
    {
        SmallScreen small;
        ASSERT_NE(small.connection(), nullptr) << "the small Xvfb did not start";
        Display* d = small.connection();
        std::unique_ptr<xh::ProgramProcess> program(startProgram("curvelab", testing::TempDir(), small.environment()));
        xh::Geometry g;
        const e2e::Canvas canvas = e2e::findCanvas(d, *program, "curvelab.exe", kCurveWidth, kCurveHeight, wineBackend(), &g);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 0);
        EXPECT_GT(g.width, SmallScreen::kWidth);
        EXPECT_GT(g.height, SmallScreen::kHeight);
        // The visible part of the canvas: white, with the caption's dark
        // letters near its top-left corner.
        xh::Image screen;
        const auto cornerShows = [&] {
            screen = xh::screenshot(d, DefaultRootWindow(d));
            if (screen.width() != SmallScreen::kWidth || canvas.left + 300 > screen.width()) return false;
            const xh::Image corner = crop(screen, canvas.left, canvas.top, 300, 80);
            int white = 0;
            for (int y = 0; y < corner.height(); ++y)
                for (int x = 0; x < corner.width(); ++x) white += corner.pixel(x, y) == xh::Rgb{255, 255, 255};
            return white > 300 * 80 / 2 && darkPixels(corner) > 300;
        };
        EXPECT_TRUE(xh::waitFor(cornerShows, 20000, 50)) << "the canvas's top-left corner is not on the screen";
        save(screen, "curvelab-small-screen");
        EXPECT_TRUE(program->running());
    }
    wineDisplay->runToEnd({"wineserver", "-k"});
}

// --- screen scale ----------------------------------------------------------

// Wine on a 3840x2160 screen at 192 dpi with Windows's own setting for it
// (LogPixels 192), on this test's own display; the setting goes back to 96
// at the end.
class ScaledWineScreen {
public:
    ScaledWineScreen() {
        wineDisplay->runToEnd({"wineserver", "-k"});
        server_ = std::make_unique<xh::XvfbServer>(10000, "3840x2160x24", 192);
        setLogPixels(192);
    }
    ~ScaledWineScreen() {
        setLogPixels(96);
        wineDisplay->runToEnd({"wineserver", "-k"});
    }
    Display* connection() const { return server_->connection(); }
    xh::Environment environment() const { return {{"DISPLAY", server_->display()}}; }

private:
    void setLogPixels(int dpi) {
        xh::ProgramProcess reg({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                               environment());
        EXPECT_EQ(reg.waitExit(60000).value_or(-1), 0) << "wine reg add LogPixels " << dpi;
    }

    std::unique_ptr<xh::XvfbServer> server_;
};

// The 1x picture in the top-left pixel of each 2x2 block; empty when a
// block is not one colour.
xh::Image halved(const xh::Image& shot) {
    xh::Image half(shot.width() / 2, shot.height() / 2);
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            const xh::Rgb c = shot.pixel(2 * x, 2 * y);
            if (c != shot.pixel(2 * x + 1, 2 * y) || c != shot.pixel(2 * x, 2 * y + 1) ||
                c != shot.pixel(2 * x + 1, 2 * y + 1))
                return xh::Image();
            half.setPixel(x, y, c);
        }
    return half;
}

// At 192 dpi the canvas's client area is twice the program's size, its
// picture exact 2x2 blocks of the program's pixels, a drag at the doubled
// positions moves the right point, and F11 and Alt+Enter cover the screen
// and back. (Wine draws its window frames and message boxes itself: their
// size at 192 dpi is Wine's, and it never sends WM_DPICHANGED, having one
// DPI for every monitor.)
TEST(WineScale, At192DpiTheCanvasIsTwiceAsLargeWithExactBlocksAndTheDragFindsItsPoint) {
    model::Heights heights{};
    ASSERT_NO_FATAL_FAILURE(readWindowsHeights(heights));
    ScaledWineScreen screen;
    Display* d = screen.connection();
    std::unique_ptr<xh::ProgramProcess> program(startProgram("curvelab", testing::TempDir(), screen.environment()));
    xh::Geometry g;
    const e2e::Canvas canvas =
        e2e::findCanvas(d, *program, "curvelab.exe", 2 * kCurveWidth, 2 * kCurveHeight, wineBackend(), &g);
    ASSERT_FALSE(HasFailure());
    EXPECT_NEAR(g.x, (3840 - g.width) / 2, 1);

    xh::Image shot, half;
    const bool drawn = xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        half = shot.empty() ? xh::Image() : halved(shot);
        return !half.empty() && markersAt(half, heights) && showsCurve(half, heights, 0) && captionPixels(half) >= 300;
    }, 20000, 50);
    save(shot, "curvelab-2x");
    ASSERT_TRUE(drawn) << "no 2x2 blocks of the linear curve through the markers";

    // Point 5 dragged to program y 150, with the pointer at twice that.
    xh::focusWindow(d, canvas.window);
    xh::sleepMs(100);
    EXPECT_EQ(dragPointFiveTo150(d, canvas, heights, 2, halved, shot), "");
    save(shot, "curvelab-2x-dragged");

    // F11, then Alt+Enter back; the canvas is one X window in both.
    for (const char* how : {"F11", "Alt+Enter"}) {
        xh::focusWindow(d, canvas.window);
        xh::sleepMs(200);
        if (std::string(how) == "F11") {
            xh::tapKey(d, XK_F11);
        } else {
            xh::pressKey(d, XK_Alt_L);
            xh::tapKey(d, XK_Return);
            xh::releaseKey(d, XK_Alt_L);
        }
        const bool full = std::string(how) == "F11";
        EXPECT_TRUE(xh::waitFor([&] {
            const std::optional<xh::Geometry> now = xh::windowGeometry(d, canvas.window);
            return now && (full ? now->width == 3840 && now->height == 2160 : now->width == g.width && now->height == g.height);
        }, 10000, 50)) << how << (full ? " did not cover the screen" : " did not restore the window");
    }
    // Back at its size, the window shows the 2x blocks again.
    EXPECT_TRUE(xh::waitFor([&] {
        shot = e2e::clientShot(d, canvas);
        half = shot.empty() ? xh::Image() : halved(shot);
        return !half.empty() && markersAt(half, heights) && showsCurve(half, heights, 0);
    }, 10000, 50)) << "the restored window does not show the picture as before";
    save(shot, "curvelab-2x-restored");

    // The close question (Wine's own box, at Wine's size) still ends it.
    xh::requestClose(d, canvas.window);
    const std::optional<Window> box = xh::findWindowByTitle(d, programPath("curvelab"), 10000, {canvas.window});
    ASSERT_TRUE(box) << "no close question";
    save(settledBox(d, *box), "curvelab-2x-close-box");
    xh::focusWindow(d, *box);
    xh::tapKey(d, XK_Return);
    EXPECT_EQ(program->waitExit(10000).value_or(-1), 0);
}

// --scale and --fullscreen under Wine: the client area at 1.5 times the
// program's size, and the window over the whole screen.
TEST(WineScale, TheScaleAndFullscreenOptionsSetHowTheWindowOpens) {
    Display* d = wineDisplay->server().connection();
    {
        std::unique_ptr<xh::ProgramProcess> program(
            startProgram("curvelab", testing::TempDir(), wineDisplay->environment(), "", {"--scale", "1.5"}));
        xh::Geometry g;
        const e2e::Canvas canvas =
            e2e::findCanvas(d, *program, "curvelab.exe", 1200, 900, wineBackend(), &g);
        ASSERT_FALSE(HasFailure());
        EXPECT_GT(g.width, 1200) << "the frame round a 1200x900 client area";
        EXPECT_LT(g.width, 1240);
        // The picture fills it, smoothly scaled: the white canvas with the
        // caption's letters, half as large again.
        EXPECT_TRUE(xh::waitFor([&] {
            const xh::Image shot = e2e::clientShot(d, canvas);
            return !shot.empty() && shot.pixel(1199, 899) == xh::Rgb{255, 255, 255} &&
                   darkPixels(crop(shot, 0, 0, 1200, 120)) > 450;
        }, 20000, 50)) << "the 1.5x window does not show the picture";
        program->kill();
        wineDisplay->runToEnd({"wineserver", "-k"});  // the Windows process too
    }
    std::unique_ptr<xh::ProgramProcess> program(
        startProgram("curvelab", testing::TempDir(), wineDisplay->environment(), "", {"--fullscreen"}));
    std::optional<Window> window = xh::findWindowByTitle(d, "curvelab.exe", 30000);
    ASSERT_TRUE(window) << "no canvas";
    EXPECT_TRUE(xh::waitFor([&] {
        const std::optional<xh::Geometry> g = xh::windowGeometry(d, *window);
        return g && g->x == 0 && g->y == 0 && g->width == kScreenWidth && g->height == kScreenHeight;
    }, 10000, 50)) << "--fullscreen did not cover the screen";
    program->kill();
    wineDisplay->runToEnd({"wineserver", "-k"});
}

// Under openbox, with Wine's windows managed: the canvas maximized shows
// the picture as large as it goes on a black border, and restored shows it
// at its own size again.
TEST(WineScale, MaximizedUnderAWindowManagerThePictureFillsTheWindowOnABorder) {
    model::Heights heights{};
    ASSERT_NO_FATAL_FAILURE(readWindowsHeights(heights));
    ManagedWineScreen screen;
    Display* d = screen.connection();
    std::unique_ptr<xh::ProgramProcess> program(startProgram("curvelab", testing::TempDir(), screen.environment()));
    const std::optional<Window> canvas = xh::findWindowByTitle(d, "curvelab.exe", 30000);
    ASSERT_TRUE(canvas) << "no canvas under openbox";
    const long vert = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    const long horz = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    xh::sendClientMessage(d, *canvas, "_NET_WM_STATE", {1, horz, vert, 1}, true);
    std::optional<xh::Geometry> g;
    ASSERT_TRUE(xh::waitFor([&] {
        g = xh::windowGeometry(d, *canvas);
        return g && g->width == kScreenWidth;
    }, 10000, 50)) << "not maximized";
    // The largest 4:3 size in the client area, centred.
    xh::Image shot;
    std::string problem = "no screenshot";
    const bool fitted = xh::waitFor([&] {
        g = xh::windowGeometry(d, *canvas);
        shot = xh::screenshot(d, *canvas);
        if (!g || shot.empty()) return false;
        const int w = shot.width(), h = shot.height();
        const int fw = std::min(w, h * 4 / 3), fh = fw * 3 / 4;
        const int x0 = (w - fw) / 2, y0 = (h - fh) / 2;
        const xh::Rgb white{255, 255, 255}, black{0, 0, 0};
        if (shot.pixel(x0 + 2, y0 + fh - 3) != white || shot.pixel(x0 + fw - 3, y0 + fh - 3) != white)
            problem = "the picture's bottom corners are not white";
        else if (y0 > 1 && (shot.pixel(w / 2, y0 - 2) != black || shot.pixel(w / 2, y0 + fh + 1) != black))
            problem = "the border above and below the picture is not black";
        else if (x0 > 1 && (shot.pixel(x0 - 2, h / 2) != black || shot.pixel(x0 + fw + 1, h / 2) != black))
            problem = "the border beside the picture is not black";
        else if (darkPixels(crop(shot, x0, y0, fw, fh / 6)) < 500)
            problem = "no caption in the picture's top";
        else
            return true;
        return false;
    }, 15000, 50);
    save(shot, "curvelab-maximized");
    EXPECT_TRUE(fitted) << problem;

    xh::sendClientMessage(d, *canvas, "_NET_WM_STATE", {0, horz, vert, 1}, true);
    EXPECT_TRUE(xh::waitFor([&] {
        shot = xh::screenshot(d, *canvas);
        return shot.width() == kCurveWidth && shot.height() == kCurveHeight && markersAt(shot, heights) &&
               showsCurve(shot, heights, 0);
    }, 15000, 50)) << "restored, the window does not show the picture at its own size";
    program->kill();
}

// --- input while a program draws without a pause -------------------------

// input_order_probe.exe draws frames without a pause, as curvelab does,
// and presses and releases a key 10 times: each key event must be the next
// message its canvas's thread takes (one other at most, taken as the key
// came), ahead of the paints the frames keep asking for. At the canvas's
// own size and at twice it, where each paint takes longer.
class WineInput : public testing::TestWithParam<int> {};

TEST_P(WineInput, KeysComeBeforeThePaintsOfAProgramThatDrawsWithoutAPause) {
    const int scale = GetParam();
    const std::string output = testing::TempDir() + "input-order.out";
    xh::Environment env = wineDisplay->environment();
    env.emplace_back("NOISE_SCALE", std::to_string(scale));
    xh::ProgramProcess probe({"wine", kBuild + "/tests/windows/input_order_probe.exe"}, env, output);
    const std::optional<int> code = probe.waitExit(120000);
    if (!code) {
        probe.kill();
        wineDisplay->runToEnd({"wineserver", "-k"});  // the Windows process too
    }
    const std::string said = support::readFile(output);
    std::printf("%s", said.c_str());
    const std::vector<std::string> lines = linesOf(said);
    ASSERT_FALSE(lines.empty()) << "the probe printed nothing";
    EXPECT_EQ(lines.front(), "client area " + std::to_string(600 * scale) + "x" + std::to_string(400 * scale));
    EXPECT_EQ(code.value_or(-1), 0) << said;
}

INSTANTIATE_TEST_SUITE_P(Scales, WineInput, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& row) { return "x" + std::to_string(row.param); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("WINEPREFIX")) {
        std::fprintf(stderr, "WINEPREFIX is not set; run tools/windows.sh\n");
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(kShots, error);
    if (!(kGivenFolder && *kGivenFolder) && !installPrograms()) return 1;
    wineDisplay = new WineDisplay;
    testing::AddGlobalTestEnvironment(wineDisplay);
    return RUN_ALL_TESTS();
}

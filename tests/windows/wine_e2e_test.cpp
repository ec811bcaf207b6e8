// End-to-end tests of the Windows programs: the cross-built .exe files run
// under Wine on a private Xvfb (no window manager), driven with real X
// input and checked through screenshots, as the Linux end-to-end tests do.
//
// Needs WINEPREFIX (a 32-bit prefix with the X11 driver's Managed=N) in the
// environment; tools/windows.sh provides it. What the programs compute with
// Windows's own rand comes from win_expect.exe of the same build.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interpolation.h"
#include "xharness.h"

namespace {

const std::string kBuild = NOISE_WINDOWS_BUILD_DIR;
const std::string kShots = NOISE_SCREENSHOT_DIR;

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

std::string exePath(const std::string& name) { return kBuild + "/" + name + "/" + name + ".exe"; }

// The path as the program sees it through Wine's drive Z:.
std::string windowsPath(const std::string& path) {
    std::string w = "Z:" + path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// A top-level Wine window without a window manager carries its frame
// (borders and caption, drawn by Wine) inside the X window; the client area
// lies centred horizontally with the caption above it.
struct Canvas {
    Window window = 0;
    int left = 0;  // the client area's offset inside the X window
    int top = 0;
    int width = 0;
    int height = 0;
};

// The client area of the canvas window.
xh::Image clientShot(Display* d, const Canvas& c) {
    const xh::Image whole = xh::screenshot(d, c.window);
    if (whole.width() < c.left + c.width || whole.height() < c.top + c.height) return xh::Image();
    xh::Image client(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) client.setPixel(x, y, whole.pixel(c.left + x, c.top + y));
    return client;
}

// Waits for the program's canvas titled `title` with the given client size;
// checks that the window is centred on the screen.
Canvas expectCanvas(xh::ProgramProcess& program, const std::string& title, int width, int height) {
    Display* d = wineDisplay->server().connection();
    Canvas c;
    const std::optional<Window> w = xh::findWindowByTitle(d, title, 30000);
    if (!w) {
        ADD_FAILURE() << "no window titled " << title;
        return c;
    }
    c.window = *w;
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *w);
    if (!g) {
        ADD_FAILURE() << "the window vanished";
        return c;
    }
    c.width = width;
    c.height = height;
    c.left = (g->width - width) / 2;
    c.top = g->height - height - c.left;
    EXPECT_GE(c.left, 0);
    EXPECT_GT(c.top, c.left) << "a caption above the client area";
    EXPECT_NEAR(g->x, (kScreenWidth - g->width) / 2, 1);
    EXPECT_NEAR(g->y, (kScreenHeight - g->height) / 2, 1);
    EXPECT_TRUE(program.running());
    return c;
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

bool sameImage(const xh::Image& a, const xh::Image& b) {
    if (a.empty() || a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// The closing dialogue: a close request opens the question titled with the
// program's path; Escape cancels and the program goes on; a second request
// and Enter end the process with exit code 0.
void expectCloseConfirmation(xh::ProgramProcess& program, const Canvas& canvas, const std::string& exe,
                             const std::string& artefact) {
    Display* d = wineDisplay->server().connection();
    const std::string title = windowsPath(exe);

    xh::requestClose(d, canvas.window);
    std::optional<Window> box = xh::findWindowByTitle(d, title, 10000, {canvas.window});
    ASSERT_TRUE(box) << "no message box titled " << title;
    // Wine paints the box a piece at a time: wait until it shows dark text
    // (the question and the button labels) and stays the same.
    xh::Image shot;
    const bool painted = xh::waitFor([&] {
        const xh::Image previous = shot;
        shot = xh::screenshot(d, *box);
        return !shot.empty() && darkPixels(shot) > 200 && sameImage(shot, previous);
    }, 10000, 150);
    save(shot, artefact);
    EXPECT_TRUE(painted) << "the message box shows no settled text";
    xh::focusWindow(d, *box);
    xh::tapKey(d, XK_Escape);
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d, *box); }, 5000)) << "Cancel left the box open";
    xh::sleepMs(300);
    EXPECT_TRUE(program.running()) << "Cancel ended the program";
    EXPECT_TRUE(xh::isViewable(d, canvas.window));

    xh::requestClose(d, canvas.window);
    box = xh::findWindowByTitle(d, title, 10000, {canvas.window});
    ASSERT_TRUE(box) << "no message box after the second close request";
    xh::focusWindow(d, *box);
    xh::tapKey(d, XK_Return);
    const std::optional<int> code = program.waitExit(10000);
    ASSERT_TRUE(code) << "OK did not end the program";
    EXPECT_EQ(*code, 0);
}

xh::ProgramProcess* startExe(const std::string& exe) {
    return new xh::ProgramProcess({"wine", exe}, wineDisplay->environment());
}

// What win_expect.exe prints for the arguments.
std::string winExpect(const std::vector<std::string>& args) {
    const std::string out = testing::TempDir() + "win_expect.out";
    std::vector<std::string> argv{"wine", kBuild + "/tests/windows/win_expect.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(wineDisplay->runToEnd(argv, out), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks a "SEED FRAME" answer of win_expect's matching: a seed in
// first ... last and a frame in 1 ... maxFrame.
void expectSeedAndFrame(const std::string& answer, long long first, long long last, int maxFrame,
                        const std::string& program) {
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

constexpr int kCurveWidth = 800;
constexpr int kCurveHeight = 600;
const xh::Rgb kMagenta{255, 0, 255};
const xh::Rgb kCurveColours[3] = {{128, 0, 0}, {0, 128, 0}, {0, 0, 128}};

int curveY(const std::array<int, 20>& h, int mode, int x) {
    const int seg = x / 40;
    const float t = static_cast<float>(static_cast<long double>(x % 40) / 40);
    const int s0 = h[(seg + 19) % 20], s1 = h[seg], s2 = h[(seg + 1) % 20], s3 = h[(seg + 2) % 20];
    switch (mode) {
        case 0: return kCurveHeight - interpolateLinear(s1, s2, t);
        case 1: return kCurveHeight - interpolateCosine(s1, s2, t);
        default: return kCurveHeight - interpolateCubic(s0, s1, s2, s3, t);
    }
}

// True when the columns between the markers show the method's curve colour
// at the curve's y (a pixel or so above or below, for the 2-pixel pen).
bool showsCurve(const xh::Image& shot, const std::array<int, 20>& h, int mode) {
    int hits = 0, tried = 0;
    // Halfway between markers (x = 40 k + 20), where no disc covers it.
    for (int cx = 100; cx < 760; cx += 40) {
        const int y = curveY(h, mode, cx);
        if (y < 80 || y >= kCurveHeight - 1) continue;
        ++tried;
        for (int dy = -1; dy <= 1; ++dy)
            if (shot.pixel(cx, y + dy) == kCurveColours[mode]) {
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

bool markersAt(const xh::Image& shot, const std::array<int, 20>& h) {
    for (int i = 1; i < 20; ++i) {
        const int y = kCurveHeight - h[i];
        if (y < 0 || y >= kCurveHeight) continue;
        if (shot.pixel(40 * i, y) != kMagenta) return false;
    }
    return true;
}

TEST(WineCurvelab, DrawsSwitchesMethodsDragsAndAsksBeforeClosing) {
    std::array<int, 20> heights{};
    {
        std::istringstream in(winExpect({"heights"}));
        for (int& v : heights) ASSERT_TRUE(in >> v);
    }
    const std::string exe = exePath("curvelab");
    std::unique_ptr<xh::ProgramProcess> program(startExe(exe));
    const Canvas canvas = expectCanvas(*program, "curvelab.exe", kCurveWidth, kCurveHeight);
    ASSERT_FALSE(HasFailure());
    Display* d = wineDisplay->server().connection();

    xh::Image shot;
    const bool drawn = xh::waitFor([&] {
        shot = clientShot(d, canvas);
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
            shot = clientShot(d, canvas);
            return !shot.empty() && captionPixels(shot) == 0 && markersAt(shot, heights) &&
                   showsCurve(shot, heights, before);
        }, 10000, 30);
        xh::releaseKey(d, XK_space);
        EXPECT_TRUE(held) << "press " << press << ": no frame without its caption while the bar is held";
        EXPECT_TRUE(xh::waitFor([&] {
            shot = clientShot(d, canvas);
            return !shot.empty() && captionPixels(shot) >= 300 && showsCurve(shot, heights, press % 3);
        }, 10000, 30)) << "after " << press << " presses";
        if (press == 2) save(shot, "curvelab-cubic");
    }

    // Drag point 5 up to y = 150 and let go.
    const int px = 200;
    xh::movePointer(d, canvas.window, canvas.left + px, canvas.top + kCurveHeight - heights[5]);
    xh::sleepMs(100);
    xh::pressButton(d, 1);
    xh::sleepMs(200);
    for (int y = kCurveHeight - heights[5]; y != 150; y += (150 > y ? 5 : -5)) {
        if (std::abs(150 - y) < 5) break;
        xh::movePointer(d, canvas.window, canvas.left + px, canvas.top + y);
        xh::sleepMs(10);
    }
    xh::movePointer(d, canvas.window, canvas.left + px, canvas.top + 150);
    xh::sleepMs(200);
    xh::releaseButton(d, 1);
    heights[5] = kCurveHeight - 150;
    EXPECT_TRUE(xh::waitFor([&] {
        shot = clientShot(d, canvas);
        return !shot.empty() && markersAt(shot, heights) && showsCurve(shot, heights, 0);
    }, 10000, 50)) << "point 5 did not follow the drag";
    save(shot, "curvelab-dragged");

    expectCloseConfirmation(*program, canvas, exe, "curvelab-close-box");
}

// --- wavefield -------------------------------------------------------------

TEST(WineWavefield, ShowsTheExactFieldOfItsSeedAndAsksBeforeClosing) {
    const std::string exe = exePath("wavefield");
    const long long before = static_cast<long long>(std::time(nullptr));
    std::unique_ptr<xh::ProgramProcess> program(startExe(exe));
    const Canvas canvas = expectCanvas(*program, "Perlin noise demo", 800, 600);
    ASSERT_FALSE(HasFailure());
    const long long after = static_cast<long long>(std::time(nullptr));
    Display* d = wineDisplay->server().connection();

    // The first frames, while the frame number is still small.
    xh::Image shot;
    ASSERT_TRUE(xh::waitFor([&] {
        shot = clientShot(d, canvas);
        return !shot.empty() && shot.pixel(400, 300) != xh::Rgb{};
    }, 20000, 20));
    save(shot, "wavefield");
    const std::string blue = testing::TempDir() + "wavefield-blue.raw";
    {
        std::vector<char> bytes;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) bytes.push_back(static_cast<char>(shot.pixel(x, y).b));
        std::ofstream(blue, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // srand(time(0)) ran between the two readings; the helper finds the
    // seed and the frame whose blue bytes are the screenshot's.
    expectSeedAndFrame(winExpect({"wavefield-match", blue, std::to_string(before - 1), std::to_string(after + 1),
                                  "1500"}),
                       before - 1, after + 1, 1500, "wavefield");

    expectCloseConfirmation(*program, canvas, exe, "wavefield-close-box");
}

// --- cloudsky --------------------------------------------------------------

TEST(WineCloudsky, ShowsTheExactSkyOfItsSeedAndAsksBeforeClosing) {
    const std::string exe = exePath("cloudsky");
    const long long before = static_cast<long long>(std::time(nullptr));
    std::unique_ptr<xh::ProgramProcess> program(startExe(exe));
    const Canvas canvas = expectCanvas(*program, "Different use of Perlin Noise function", 768, 512);
    ASSERT_FALSE(HasFailure());
    const long long after = static_cast<long long>(std::time(nullptr));
    Display* d = wineDisplay->server().connection();
    xh::Image shot;
    // Every sky colour has red = v, green = 180 + 55v/256, blue = 230 + 26v/256.
    const auto isSky = [](xh::Rgb c) {
        return c.g == 180 + 55 * c.r / 256 && c.b == 230 + 26 * c.r / 256;
    };
    ASSERT_TRUE(xh::waitFor([&] {
        shot = clientShot(d, canvas);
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
    const std::string noise = testing::TempDir() + "cloudsky-noise.raw";
    {
        std::vector<char> bytes;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 768; ++x) bytes.push_back(static_cast<char>(shot.pixel(x, y).r));
        std::ofstream(noise, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    expectSeedAndFrame(winExpect({"cloudsky-match", noise, std::to_string(before - 1), std::to_string(after + 1),
                                  "3000"}),
                       before - 1, after + 1, 3000, "cloudsky");
    expectCloseConfirmation(*program, canvas, exe, "cloudsky-close-box");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("WINEPREFIX")) {
        std::fprintf(stderr, "WINEPREFIX is not set; run tools/windows.sh\n");
        return 1;
    }
    wineDisplay = new WineDisplay;
    testing::AddGlobalTestEnvironment(wineDisplay);
    return RUN_ALL_TESTS();
}

// One end-to-end table over the kit's two Linux roads: each case runs on
// X11 (a private Xvfb, no window manager) and on Wayland (a private
// headless sway, at scales 1 and 2), through a test bed that gives both the
// same few verbs: start a program, find its canvas and its close question,
// look at them in program pixels, move and click the pointer, type keys,
// ask to close, lose the display.
// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "close_check.h"
#include "cloudsky_picture.h"
#include "curvelab_picture.h"
#include "dialog.h"
#include "drag.h"
#include "files.h"
#include "wavefield_picture.h"
#include "wlharness.h"
#include "xharness.h"

namespace {

using namespace e2e::curvelab;

enum class RoadKind { x11, wayland };

struct RoadCase {
    RoadKind kind;
    int scale;
    const char* name;
};

// A place to run programs on, with the verbs the cases need. Windows are
// named by a number: the X window id, or sway's container id.
class Bed {
public:
    virtual ~Bed() = default;
    virtual int scale() const = 0;
    // How many device pixels wide a point of a window's size is: 1 on X11;
    // on Wayland the output's scale, as windows are sized in points there.
    virtual int pixelsPerPoint() const = 0;
    // Starts the program (stdout and stderr into `output`) in workDir(),
    // with `env` added to the environment.
    virtual std::unique_ptr<xh::ProgramProcess> start(const std::vector<std::string>& argv,
                                                      const std::string& output,
                                                      xh::Environment env = {}) = 0;
    virtual std::string workDir() const = 0;
    // The screen's (the output's) size in device pixels.
    virtual xh::Geometry screen() = 0;
    // True when the window is in the full-screen state the road has: on
    // X11 without a window manager the kit's own window covering the
    // screen; on Wayland the compositor's.
    virtual bool isFullScreen(long window) = 0;
    // The program's window other than `exclude`, once it is shown.
    virtual std::optional<long> windowOf(pid_t pid, const std::vector<long>& exclude, int timeoutMs) = 0;
    virtual bool exists(long window) = 0;
    // The window's inside as the screen shows it, in device pixels.
    virtual xh::Image capture(long window) = 0;
    // The pointer over program pixel (x, y) of the canvas, or over pixel
    // (x, y) of a box.
    virtual void movePointer(long window, int x, int y) = 0;
    virtual void movePointerInBox(long box, int x, int y) = 0;
    virtual void pressButton() = 0;
    virtual void releaseButton() = 0;
    // A key by its xkb name ("Return", "space", "F12"), to the window with
    // the focus.
    virtual void tapKey(const std::string& name) = 0;
    // Holds the key down until finishHold (on Wayland at most holdMs).
    virtual void startHold(const std::string& name, int holdMs) = 0;
    virtual void finishHold() = 0;
    virtual void focus(long window) = 0;
    virtual void requestClose(long window) = 0;
    // Kills the display server or compositor, as a crash would.
    virtual void loseDisplay() = 0;
    // The line the kit writes when the display is lost under `program`.
    virtual std::string lostLine(const std::string& program) const = 0;
};

class X11Bed : public Bed {
public:
    // At scale 2 the programs are told the desktop's scale (NOISE_SCALE),
    // on a screen that has room for their doubled windows.
    explicit X11Bed(int scale)
        : scale_(scale), server_(10000, scale > 1 ? "2048x1536x24" : "1280x1024x24"), work_(makeWorkDir()) {}
    ~X11Bed() override {
        std::error_code error;
        std::filesystem::remove_all(work_, error);
    }
    int scale() const override { return scale_; }
    int pixelsPerPoint() const override { return 1; }
    std::unique_ptr<xh::ProgramProcess> start(const std::vector<std::string>& argv, const std::string& output,
                                              xh::Environment env) override {
        // An empty WAYLAND_DISPLAY is no Wayland display: the X11 road.
        env.emplace_back("DISPLAY", server_.display());
        env.emplace_back("WAYLAND_DISPLAY", "");
        env.emplace_back("NOISE_SCALE", std::to_string(scale_));
        return std::make_unique<xh::ProgramProcess>(argv, env, output, true, work_);
    }
    std::string workDir() const override { return work_; }
    xh::Geometry screen() override {
        return {0, 0, DisplayWidth(d(), DefaultScreen(d())), DisplayHeight(d(), DefaultScreen(d()))};
    }
    bool isFullScreen(long window) override {
        const std::optional<xh::Geometry> g = xh::windowGeometry(d(), static_cast<Window>(window));
        const xh::Geometry s = screen();
        return g && g->x == 0 && g->y == 0 && g->width == s.width && g->height == s.height;
    }
    std::optional<long> windowOf(pid_t pid, const std::vector<long>& exclude, int timeoutMs) override {
        std::vector<Window> excluded(exclude.begin(), exclude.end());
        const std::optional<Window> w = xh::findWindowByPid(d(), pid, timeoutMs, excluded);
        if (!w) return std::nullopt;
        return static_cast<long>(*w);
    }
    bool exists(long window) override { return xh::isViewable(d(), static_cast<Window>(window)); }
    xh::Image capture(long window) override { return xh::screenshot(d(), static_cast<Window>(window)); }
    void movePointer(long window, int x, int y) override {
        // X's window coordinates are device pixels: the program pixel's
        // block, at its middle.
        xh::movePointer(d(), static_cast<Window>(window), x * scale_ + scale_ / 2, y * scale_ + scale_ / 2);
    }
    void movePointerInBox(long box, int x, int y) override { xh::movePointer(d(), static_cast<Window>(box), x, y); }
    void pressButton() override { xh::pressButton(d(), 1); }
    void releaseButton() override { xh::releaseButton(d(), 1); }
    void tapKey(const std::string& name) override { xh::tapKey(d(), keysym(name)); }
    void startHold(const std::string& name, int) override {
        held_ = keysym(name);
        xh::pressKey(d(), held_);
    }
    void finishHold() override { xh::releaseKey(d(), held_); }
    void focus(long window) override { xh::focusWindow(d(), static_cast<Window>(window)); }
    void requestClose(long window) override { xh::requestClose(d(), static_cast<Window>(window)); }
    void loseDisplay() override { server_.kill(SIGKILL); }
    std::string lostLine(const std::string& program) const override {
        return program + ": the connection to display " + server_.display() + " was lost\n";
    }

private:
    static std::string makeWorkDir() {
        std::string pattern = ::testing::TempDir() + "roads-x11-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no work folder");
        return pattern;
    }
    static unsigned long keysym(const std::string& name) {
        const KeySym k = XStringToKeysym(name.c_str());
        if (k == NoSymbol) throw std::invalid_argument("no keysym " + name);
        return k;
    }
    Display* d() { return server_.connection(); }

    int scale_;
    xh::XvfbServer server_;
    std::string work_;
    unsigned long held_ = 0;
};

class WaylandBed : public Bed {
public:
    explicit WaylandBed(int scale) : compositor_({scale, 1920, 1536}) {}
    int scale() const override { return compositor_.scale(); }
    int pixelsPerPoint() const override { return compositor_.scale(); }
    std::unique_ptr<xh::ProgramProcess> start(const std::vector<std::string>& argv, const std::string& output,
                                              xh::Environment env) override {
        return compositor_.start(argv, env, output, true);
    }
    std::string workDir() const override { return compositor_.workDir(); }
    xh::Geometry screen() override {
        return {0, 0, compositor_.layoutWidth() * compositor_.scale(), compositor_.layoutHeight() * compositor_.scale()};
    }
    bool isFullScreen(long window) override {
        const std::optional<wh::View> v = compositor_.view(window);
        return v && v->fullscreen;
    }
    std::optional<long> windowOf(pid_t pid, const std::vector<long>& exclude, int timeoutMs) override {
        const std::optional<wh::View> v = compositor_.findWindowByPid(pid, timeoutMs, exclude);
        if (!v) return std::nullopt;
        return v->id;
    }
    bool exists(long window) override { return compositor_.view(window).has_value(); }
    xh::Image capture(long window) override { return compositor_.screenshot(window); }
    void movePointer(long window, int x, int y) override {
        // The middle of the program pixel, in layout pixels: the canvas is
        // its program size in layout pixels.
        compositor_.movePointer(window, x + 0.5, y + 0.5);
    }
    void movePointerInBox(long box, int x, int y) override {
        // The box is laid out in device pixels; sway takes layout pixels.
        const double s = compositor_.scale();
        compositor_.movePointer(box, (x + 0.5) / s, (y + 0.5) / s);
    }
    void pressButton() override { compositor_.pressButton(1); }
    void releaseButton() override { compositor_.releaseButton(1); }
    void tapKey(const std::string& name) override { compositor_.tapKey(name); }
    void startHold(const std::string& name, int holdMs) override {
        hold_ = compositor_.startWtype({"-P", name, "-s", std::to_string(holdMs), "-p", name});
    }
    void finishHold() override {
        if (hold_ && !hold_->waitExit(15000)) hold_->kill();
        hold_.reset();
    }
    void focus(long window) override { compositor_.focus(window); }
    void requestClose(long window) override { compositor_.requestClose(window); }
    void loseDisplay() override { compositor_.kill(SIGKILL); }
    std::string lostLine(const std::string& program) const override {
        return program + ": the connection to the Wayland display " + compositor_.display() + " was lost\n";
    }

private:
    wh::Compositor compositor_;
    std::unique_ptr<xh::ProgramProcess> hold_;
};

std::unique_ptr<Bed> makeBed(const RoadCase& road) {
    if (road.kind == RoadKind::x11) return std::make_unique<X11Bed>(road.scale);
    return std::make_unique<WaylandBed>(road.scale);
}

// The picture in program pixels of a capture at `scale` device pixels a
// program pixel: every scale x scale block must be of one colour (the
// picture shown crisp, nearest-neighbour). Empty, with `problem` set, when
// one is not or the size is not a whole multiple.
xh::Image programPixels(const xh::Image& device, int scale, std::string& problem) {
    problem.clear();
    if (device.empty() || device.width() % scale != 0 || device.height() % scale != 0) {
        problem = "no capture of the window's whole size";
        return xh::Image();
    }
    xh::Image picture(device.width() / scale, device.height() / scale);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const xh::Rgb c = device.pixel(x * scale, y * scale);
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (device.pixel(x * scale + dx, y * scale + dy) != c) {
                        std::ostringstream out;
                        out << "program pixel (" << x << "," << y << ") is not one colour on the screen";
                        problem = out.str();
                        return xh::Image();
                    }
            picture.setPixel(x, y, c);
        }
    return picture;
}

// A box's picture in a window a whole number of points wide and high:
// the rest of its last point, on the right and at the bottom, is the box's
// background (the colour of its bottom-right corner).
xh::Image inWholePoints(const xh::Image& box, int perPoint) {
    if (box.empty()) return box;
    const int width = (box.width() + perPoint - 1) / perPoint * perPoint;
    const int height = (box.height() + perPoint - 1) / perPoint * perPoint;
    const xh::Rgb background = box.pixel(box.width() - 1, box.height() - 1);
    xh::Image whole(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            whole.setPixel(x, y, x < box.width() && y < box.height() ? box.pixel(x, y) : background);
    return whole;
}

class RoadTest : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override {
        bed_ = makeBed(GetParam());
        output_ = support::scratchPath(std::string("roads-") + GetParam().name);
    }

    std::string artefact(const std::string& what) const { return std::string("roads-") + GetParam().name + "-" + what; }

    // Starts curvelab and waits for its canvas.
    void startCurvelab() {
        program_ = bed_->start({CURVELAB_PROGRAM}, output_);
        const std::optional<long> w = bed_->windowOf(program_->pid(), {}, 15000);
        ASSERT_TRUE(w) << "no canvas; the program said: " << support::readFile(output_);
        canvas_ = *w;
    }

    // Polls the window until `problems` finds nothing wrong with what it
    // shows in program pixels; records a failure, with the last capture
    // saved, when it does not within the timeout.
    xh::Image expectShown(long window, int scale, const std::function<std::string(const xh::Image&)>& problems,
                          const std::string& name, int timeoutMs = 5000) {
        xh::Image device;
        xh::Image shot;
        std::string wrong;
        xh::waitFor(
            [&] {
                device = bed_->capture(window);
                shot = programPixels(device, scale, wrong);
                if (!wrong.empty()) return false;
                wrong = problems(shot);
                return wrong.empty();
            },
            timeoutMs, 30);
        if (!wrong.empty()) ADD_FAILURE() << name << ": " << wrong << " see " << e2e::saveArtefact(device, artefact(name));
        return shot;
    }

    xh::Image expectFrame(const Heights& h, int mode, bool caption, const std::string& name, int timeoutMs = 5000) {
        return expectShown(
            canvas_, bed_->scale(),
            [&](const xh::Image& shot) {
                if (shot.width() != kWidth || shot.height() != kHeight) return std::string("not 800 x 600");
                return frameProblems(shot, h, mode, caption);
            },
            name, timeoutMs);
    }

    // The question is the kit's box laid out at the screen's scale, shown
    // one device pixel a pixel (on Wayland too: in a buffer at the output's
    // scale, not enlarged by the compositor).
    void expectBox(long box, kit::dialog::Button focused, const std::string& name) {
        const xh::Image want = inWholePoints(
            e2e::boxPicture(kit::dialog::layOut(e2e::kCloseText, true, bed_->scale()), focused), bed_->pixelsPerPoint());
        expectShown(
            box, 1, [&](const xh::Image& shot) { return xh::samePicture(shot, want) ? "" : "not the kit's question"; },
            name);
    }

    // Starts a program with time() pinned at `pinnedTime` and waits (up to
    // 20 s) for its canvas to show, whole in program pixels, a picture that
    // `shows` accepts; that picture goes into `shot`. A fatal failure, with
    // the last capture saved as `name`, when it does not.
    void startPinnedUntilShown(const char* path, long long pinnedTime,
                               const std::function<bool(const xh::Image&)>& shows, const std::string& name,
                               xh::Image& shot) {
        program_ = bed_->start({path}, output_, xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, pinnedTime));
        const std::optional<long> canvas = bed_->windowOf(program_->pid(), {}, 15000);
        ASSERT_TRUE(canvas) << support::readFile(output_);
        std::string problem;
        const bool shown = xh::waitFor(
            [&] {
                shot = programPixels(bed_->capture(*canvas), bed_->scale(), problem);
                return problem.empty() && shows(shot);
            },
            20000, 10);
        ASSERT_TRUE(shown) << problem << " see " << e2e::saveArtefact(bed_->capture(*canvas), artefact(name));
    }

    // Asks to close and waits for the question.
    std::optional<long> openQuestion() {
        bed_->requestClose(canvas_);
        const std::optional<long> box = bed_->windowOf(program_->pid(), {canvas_}, 10000);
        EXPECT_TRUE(box) << "no close question";
        return box;
    }

    std::unique_ptr<Bed> bed_;
    std::string output_;
    std::unique_ptr<xh::ProgramProcess> program_;
    long canvas_ = 0;
};

TEST_P(RoadTest, CurvelabShowsItsExactFirstFrameAtTheScreensScale) {
    ASSERT_NO_FATAL_FAILURE(startCurvelab());
    const xh::Image shot = expectFrame(startingHeights(), 0, true, "start");
    EXPECT_EQ(backgroundProblems(shot), "");
    // The window's size in device pixels.
    const xh::Image device = bed_->capture(canvas_);
    EXPECT_EQ(device.width(), kWidth * bed_->scale());
    EXPECT_EQ(device.height(), kHeight * bed_->scale());
    e2e::saveArtefact(device, artefact("start"));
}

TEST_P(RoadTest, SpaceHeldStillsTheFrameAndItsReleaseStepsTheMethodOnce) {
    ASSERT_NO_FATAL_FAILURE(startCurvelab());
    const Heights h = startingHeights();
    expectFrame(h, 0, true, "before-space");
    bed_->focus(canvas_);
    bed_->startHold("space", 1500);
    expectFrame(h, 0, false, "space-held");
    bed_->finishHold();
    expectFrame(h, 1, true, "space-released");
    xh::sleepMs(400);
    expectFrame(h, 1, true, "space-settled", 200);
}

TEST_P(RoadTest, ADragMovesAPointAndTheCurveFollows) {
    ASSERT_NO_FATAL_FAILURE(startCurvelab());
    Heights h = startingHeights();
    expectFrame(h, 0, true, "before-drag");
    const int index = 5;
    const int cx = model::markerX(index);
    const int cy = model::markerY(h, index);
    const int target = cy > 300 ? cy - 150 : cy + 150;
    // On Wayland a press in the same instant as the pointer's entry is
    // lost: the pointer comes over the point first, and the space bar's
    // press after it, once its frame shows, proves the program saw it come.
    bed_->movePointer(canvas_, cx, cy);
    bed_->focus(canvas_);
    bed_->tapKey("space");
    expectFrame(h, 1, true, "pointer-in");
    const xh::DragHand hand{[&](xh::ProgramPoint p) { bed_->movePointer(canvas_, p.x, p.y); },
                            [&] { bed_->pressButton(); }, [&] { bed_->releaseButton(); },
                            [&] {
                                std::string problem;
                                return programPixels(bed_->capture(canvas_), bed_->scale(), problem);
                            }};
    std::vector<xh::ProgramPoint> path;
    for (int step = 1; step <= 5; ++step) path.push_back({cx + step % 2, cy + (target - cy) * step / 5});
    const std::string stopped = xh::dragThrough(hand, {cx, cy}, path, [&](const xh::Image& shot, xh::ProgramPoint p) {
        return draggedFrameProblems(shot, h, index, p.y, 1);
    });
    EXPECT_EQ(stopped, "") << "see " << e2e::saveArtefact(bed_->capture(canvas_), artefact("drag-stopped"));
    h[index] = kHeight - target;
    // Moved away after the release, the point stays: the space bar, after
    // the move, steps the method, and its frame shows the point dropped.
    bed_->movePointer(canvas_, 600, 560);
    bed_->tapKey("space");
    expectFrame(h, 2, true, "dropped");
}

TEST_P(RoadTest, F12SavesExactlyWhatTheWindowShows) {
    ASSERT_NO_FATAL_FAILURE(startCurvelab());
    const xh::Image shown = expectFrame(startingHeights(), 0, true, "before-f12");
    bed_->focus(canvas_);
    bed_->tapKey("F12");
    std::string path;
    ASSERT_TRUE(xh::waitFor(
        [&] {
            for (const std::string& line : support::readLines(output_))
                if (line.size() > 4 && line.substr(line.size() - 4) == ".png") path = line;
            return !path.empty();
        },
        10000))
        << "no saved picture reported; the program said: " << support::readFile(output_);
    if (path[0] != '/') path = bed_->workDir() + "/" + path;
    const xh::Image saved = xh::loadPng(path);
    EXPECT_TRUE(xh::samePicture(saved, shown)) << path;
    EXPECT_EQ(frameProblems(saved, startingHeights(), 0, true), "");
}

TEST_P(RoadTest, CloudskyShowsWholeFramesOfItsSeedExactly) {
    namespace sky = e2e::cloudsky;
    xh::Image shot;
    ASSERT_NO_FATAL_FAILURE(startPinnedUntilShown(CLOUDSKY_PROGRAM, sky::kPinnedTime, sky::showsSky, "cloudsky", shot));
    sky::FrameSequence frames;
    std::string difference;
    int frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + sky::kSearchBudget;
    while (frame == 0 && std::chrono::steady_clock::now() < deadline) {
        const int k = frames.next();
        if (k > sky::kFrameLimit) break;
        if (frames.shows(shot, difference)) frame = k;
    }
    EXPECT_NE(frame, 0) << "the sky shown is none of its frames (last: " << difference << "); see "
                        << e2e::saveArtefact(shot, artefact("cloudsky-mismatch"));
}

TEST_P(RoadTest, WavefieldShowsAnExactFrameOfItsSeed) {
    namespace wave = e2e::wavefield;
    const auto started = std::chrono::steady_clock::now();
    xh::Image shot;
    ASSERT_NO_FATAL_FAILURE(startPinnedUntilShown(
        WAVEFIELD_PROGRAM, wave::kPinnedTime, [](const xh::Image& s) { return wave::textPixels(s) > 0; },
        "wavefield", shot));
    // A bound on the frame reached: far more frames a millisecond than any
    // machine draws.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    wave::FrameFinder finder;
    std::string detail;
    const std::vector<int> found =
        finder.matches(shot, static_cast<int>(std::min<long long>(20 * (ms + 1000), 1000000)), detail);
    EXPECT_FALSE(found.empty()) << "the picture is none of its frames (" << detail << "); see "
                                << e2e::saveArtefact(shot, artefact("wavefield-mismatch"));
}

TEST_P(RoadTest, F11CoversTheScreenAndGivesTheWindowBack) {
    ASSERT_NO_FATAL_FAILURE(startCurvelab());
    expectFrame(startingHeights(), 0, true, "before-f11");
    const xh::Geometry screen = bed_->screen();
    bed_->focus(canvas_);
    bed_->tapKey("F11");
    xh::Image device;
    EXPECT_TRUE(xh::waitFor(
        [&] {
            device = bed_->capture(canvas_);
            return device.width() == screen.width && device.height() == screen.height;
        },
        5000, 50))
        << "full screen is " << device.width() << "x" << device.height() << ", the screen " << screen.width << "x"
        << screen.height << "; see " << e2e::saveArtefact(device, artefact("f11"));
    EXPECT_TRUE(bed_->isFullScreen(canvas_));
    bed_->tapKey("F11");
    const xh::Image back = expectFrame(startingHeights(), 0, true, "after-f11");
    EXPECT_EQ(back.width(), kWidth);
    EXPECT_FALSE(bed_->isFullScreen(canvas_));
}

// The canvas on Wayland has a buffer at the output's scale, so the kit
// scales the picture itself (exact blocks, whatever filter the compositor
// would use on a buffer of a lower scale): the client's own protocol log
// (WAYLAND_DEBUG) shows the buffer scale and the buffers' size.
TEST(WaylandScale, TheCanvasBufferHasTheOutputsScaleAndTheKitScalesThePicture) {
    wh::Compositor c({2, 1920, 1536});
    const std::string output = support::scratchPath("buffer-scale");
    std::unique_ptr<xh::ProgramProcess> program =
        c.start({CURVELAB_PROGRAM}, {{"WAYLAND_DEBUG", "client"}}, output, true);
    const std::optional<wh::View> canvas = c.findWindowByPid(program->pid(), 15000);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->content.width, kWidth);  // in layout pixels
    xh::Image device;
    std::string problem;
    const bool exact = xh::waitFor(
        [&] {
            device = c.screenshot(canvas->id);
            const xh::Image shot = programPixels(device, 2, problem);
            if (problem.empty()) problem = frameProblems(shot, startingHeights(), 0, true);
            return problem.empty();
        },
        5000, 50);
    EXPECT_TRUE(exact) << problem << "; see " << e2e::saveArtefact(device, "roads-wayland-buffer-scale");
    const std::string log = support::readFile(output);
    EXPECT_NE(log.find(".set_buffer_scale(2)"), std::string::npos);
    EXPECT_NE(log.find(", 1600, 1200, 6400, "), std::string::npos) << "no buffer of 1600 x 1200 pixels";
    EXPECT_EQ(log.find(", 800, 600, 3200, "), std::string::npos) << "a buffer of the window's size in points";
}

// The canvas's decorations are the compositor's: the kit (through SDL)
// asks for server-side ones, and sway then draws its title bar; the app id
// is the desktop entry's name.
TEST(WaylandDecorations, TheCompositorDrawsTheCanvassTitleBar) {
    wh::CompositorOptions options;
    options.titleBars = true;
    wh::Compositor c(options);
    std::unique_ptr<xh::ProgramProcess> program = c.start({CURVELAB_PROGRAM});
    const std::optional<wh::View> canvas = c.findWindowByPid(program->pid(), 15000);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->appId, "curvelab");
    EXPECT_EQ(canvas->title, "curvelab");
    std::optional<wh::View> now;
    EXPECT_TRUE(xh::waitFor(
        [&] {
            now = c.view(canvas->id);
            return now && now->border == "normal";
        },
        5000, 50))
        << "sway's border: " << (now ? now->border : "no view");
}

// How the close question is answered, and what must follow.
struct Answer {
    const char* name;
    std::vector<const char*> keys;  // typed into the question, in order
    bool clickOk;                   // or OK clicked with the mouse
    bool ends;                      // the program ends (exit 0); else goes on
};

TEST_P(RoadTest, TheCloseQuestionAnswersEachWay) {
    const Answer answers[] = {
        {"enter", {"Return"}, false, true},
        {"escape", {"Escape"}, false, false},
        {"tab-enter", {"Tab", "Return"}, false, false},
        {"click-ok", {}, true, true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        ASSERT_NO_FATAL_FAILURE(startCurvelab());
        expectFrame(startingHeights(), 0, true, std::string("before-") + answer.name);
        const std::optional<long> box = openQuestion();
        ASSERT_TRUE(box);
        expectBox(*box, kit::dialog::Button::ok, std::string("question-") + answer.name);
        for (const char* key : answer.keys) {
            bed_->tapKey(key);
            if (std::string(key) == "Tab") expectBox(*box, kit::dialog::Button::cancel, "question-after-tab");
        }
        if (answer.clickOk) {
            const kit::dialog::Rect ok = kit::dialog::layOut(e2e::kCloseText, true, bed_->scale()).ok;
            bed_->movePointerInBox(*box, ok.x + ok.width / 2, ok.y + ok.height / 2);
            // As a hand does, the press comes a moment after the pointer
            // arrived (on Wayland a press in the same instant as the
            // pointer's entry from the canvas is lost).
            xh::sleepMs(100);
            bed_->pressButton();
            bed_->releaseButton();
        }
        if (answer.ends) {
            EXPECT_EQ(program_->waitExit(10000), 0) << support::readFile(output_);
        } else {
            EXPECT_TRUE(xh::waitFor([&] { return !bed_->exists(*box); }, 5000)) << "the question stays";
            EXPECT_TRUE(program_->running());
            // Still drawing: Space steps the method.
            bed_->focus(canvas_);
            bed_->tapKey("space");
            expectFrame(startingHeights(), 1, true, std::string("after-") + answer.name);
        }
        program_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadTest,
                         ::testing::Values(RoadCase{RoadKind::x11, 1, "x11"},
                                           RoadCase{RoadKind::x11, 2, "x11_scale2"},
                                           RoadCase{RoadKind::wayland, 1, "wayland"},
                                           RoadCase{RoadKind::wayland, 2, "wayland_scale2"}),
                         [](const ::testing::TestParamInfo<RoadCase>& road) { return std::string(road.param.name); });

// ------------------------------------------------------------ lost display

struct LostCase {
    RoadCase road;
    const char* program;
    const char* path;
    bool withQuestion;
    int runs;
};

class LostDisplayTest : public ::testing::TestWithParam<LostCase> {};

// Every run ends with exit code 1 and exactly the kit's one line, never by
// a signal, whether the close question is open or not.
TEST_P(LostDisplayTest, EveryRunEndsWithCodeOneAndTheKitsLine) {
    const LostCase k = GetParam();
    for (int run = 0; run < k.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::unique_ptr<Bed> bed = makeBed(k.road);
        const std::string output = support::scratchPath("lost");
        std::unique_ptr<xh::ProgramProcess> program = bed->start({k.path}, output);
        const std::optional<long> canvas = bed->windowOf(program->pid(), {}, 15000);
        ASSERT_TRUE(canvas) << support::readFile(output);
        if (k.withQuestion) {
            bed->requestClose(*canvas);
            ASSERT_TRUE(bed->windowOf(program->pid(), {*canvas}, 10000)) << "no close question";
        } else {
            xh::sleepMs(50 * (run % 5));  // lost at different moments of drawing
        }
        bed->loseDisplay();
        const std::optional<int> code = program->waitExit(5000);
        ASSERT_TRUE(code) << "still running after its display was lost";
        EXPECT_EQ(*code, 1);
        EXPECT_EQ(support::readFile(output), bed->lostLine(k.program));
        if (HasFailure()) return;
    }
}

std::vector<LostCase> lostCases() {
    const RoadCase roads[] = {{RoadKind::x11, 1, "x11"}, {RoadKind::wayland, 1, "wayland"}};
    const std::pair<const char*, const char*> programs[] = {
        {"curvelab", CURVELAB_PROGRAM}, {"cloudsky", CLOUDSKY_PROGRAM}, {"wavefield", WAVEFIELD_PROGRAM}};
    std::vector<LostCase> cases;
    for (const RoadCase& road : roads)
        for (const auto& program : programs)
            for (bool question : {false, true})
                // X11's lost server has its own many-run test beside this.
                cases.push_back({road, program.first, program.second, question, road.kind == RoadKind::wayland ? 20 : 3});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothRoads, LostDisplayTest, ::testing::ValuesIn(lostCases()),
                         [](const ::testing::TestParamInfo<LostCase>& lost) {
                             return std::string(lost.param.road.name) + "_" + lost.param.program +
                                    (lost.param.withQuestion ? "_question" : "");
                         });

}  // namespace

// ------------------------------------------------------------ the choice

namespace {

// The canvas of `pid` is on the compositor (a view in sway's tree) or on
// the X server (a window with its _NET_WM_PID), and not on the other.
struct Whereabouts {
    bool onWayland = false;
    bool onX11 = false;
};

Whereabouts whereIs(wh::Compositor& c, xh::XvfbServer& x, pid_t pid) {
    Whereabouts w;
    const auto look = [&] {
        const std::vector<wh::View> views = c.views();
        w.onWayland = std::any_of(views.begin(), views.end(), [&](const wh::View& v) { return v.pid == pid; });
        w.onX11 = xh::findWindowByPid(x.connection(), pid, 0).has_value();
        return w.onWayland || w.onX11;
    };
    xh::waitFor(look, 15000, 50);
    xh::sleepMs(300);  // and no second canvas on the other road
    look();
    return w;
}

struct ChoiceCase {
    const char* name;
    const char* videoDriver;  // SDL_VIDEODRIVER, or null
    bool realWayland;         // WAYLAND_DISPLAY names the running compositor, else one that is not there
    bool wantWayland;         // where the canvas must show
};

class RoadChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// With a compositor and an X server both in reach, the kit takes Wayland
// unless told otherwise, and X11 when the Wayland display cannot be used.
TEST_P(RoadChoiceTest, TheCanvasShowsOnTheRoadChosen) {
    const ChoiceCase k = GetParam();
    wh::Compositor c;
    xh::XvfbServer x;
    std::vector<std::string> argv{"env", "DISPLAY=" + x.display()};
    if (k.videoDriver) argv.push_back(std::string("SDL_VIDEODRIVER=") + k.videoDriver);
    if (!k.realWayland) argv.push_back("WAYLAND_DISPLAY=wayland-9");
    argv.push_back(CURVELAB_PROGRAM);
    const std::string output = support::scratchPath("choice");
    std::unique_ptr<xh::ProgramProcess> program = c.start(argv, {}, output, true);
    const Whereabouts w = whereIs(c, x, program->pid());
    EXPECT_EQ(w.onWayland, k.wantWayland) << support::readFile(output);
    EXPECT_EQ(w.onX11, !k.wantWayland) << support::readFile(output);
    EXPECT_EQ(support::readFile(output), "");
}

INSTANTIATE_TEST_SUITE_P(Environments, RoadChoiceTest,
                         ::testing::Values(ChoiceCase{"both", nullptr, true, true},
                                           ChoiceCase{"forced_x11", "x11", true, false},
                                           ChoiceCase{"forced_wayland", "wayland", true, true},
                                           ChoiceCase{"wayland_missing", nullptr, false, false}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& choice) {
                             return std::string(choice.param.name);
                         });

struct FailureCase {
    const char* name;
    xh::Environment env;
    std::string line;  // after "curvelab: cannot open the canvas window: "
};

// When no road opens, the one line says what was tried, and the exit code
// is 1.
TEST(RoadChoice, WithNoRoadTheLineNamesWhatWasTried) {
    const std::string runtime = ::testing::TempDir();
    const std::string missing = "(No such file or directory)";
    const FailureCase cases[] = {
        {"neither", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}},
         "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); run it in a desktop session, or on an X "
         "server, for example under xvfb-run"},
        {"wayland gone, no DISPLAY", {{"WAYLAND_DISPLAY", "wayland-9"}, {"DISPLAY", ""}},
         "no display: the Wayland display wayland-9 cannot be used: cannot connect to it " + missing +
             ", and DISPLAY is not set"},
        {"wayland forced and gone", {{"WAYLAND_DISPLAY", "wayland-9"}, {"SDL_VIDEODRIVER", "wayland"}},
         "the Wayland display wayland-9 cannot be used: cannot connect to it " + missing +
             " (SDL_VIDEODRIVER=wayland)"},
        {"no runtime folder", {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", ""}, {"DISPLAY", ""}},
         "no display: the Wayland display wayland-9 cannot be used: XDG_RUNTIME_DIR is not set, and DISPLAY is "
         "not set"},
        {"both gone", {{"WAYLAND_DISPLAY", "wayland-9"}, {"DISPLAY", ":31999"}},
         "cannot open display :31999 (Wayland was tried first: the Wayland display wayland-9 cannot be used: "
         "cannot connect to it " + missing + ")"},
        {"x11 forced, no DISPLAY", {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ""}},
         "no display (DISPLAY is not set); run it on an X server, for example under xvfb-run"},
    };
    for (const FailureCase& k : cases) {
        SCOPED_TRACE(k.name);
        xh::Environment env{{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
        for (const auto& kv : k.env) {
            bool replaced = false;
            for (auto& e : env)
                if (e.first == kv.first) e.second = kv.second, replaced = true;
            if (!replaced) env.push_back(kv);
        }
        const std::string output = support::scratchPath("choice-failure");
        xh::ProgramProcess program({CURVELAB_PROGRAM}, env, output, true);
        EXPECT_EQ(program.waitExit(10000), 1);
        EXPECT_EQ(support::readFile(output), "curvelab: cannot open the canvas window: " + k.line + "\n");
    }
}

}  // namespace

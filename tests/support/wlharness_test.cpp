// Tests of the Wayland harness against a real headless sway and a real
// Wayland client (wl_testwindow, on SDL's Wayland driver) driven with the
// harness's pointer and keys.
#include <gtest/gtest.h>

#include "files.h"
#include "wlharness.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::hasLine;
using support::readLines;
using support::scratchPath;

// Polls because the test window writes its lines on its own time, often after the input call has
// returned. A line already in the file is found on the first look.
bool waitLine(const std::string& path, const std::string& line, int timeoutMs = 10000) {
    return xh::waitFor([&] { return hasLine(path, line); }, timeoutMs);
}

// The value of a "Name:" line of /proc/PID/status.
std::string procStatus(pid_t pid, const std::string& name) {
    // The rest of the line after the colon keeps its leading tab, so "Uid" on "Uid:\t1000\t1000"
    // gives "\t1000\t1000"; the callers read it with a stream, which skips the blank.
    for (const std::string& line : readLines("/proc/" + std::to_string(pid) + "/status"))
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return std::string();
}

// The kernel ends the entries with NUL bytes rather than newlines, hence the delimiter; a value
// that holds a newline stays in one piece.
std::vector<std::string> procEnvironment(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> entries;
    for (std::string e; std::getline(in, e, '\0');) entries.push_back(e);
    return entries;
}

// The two colours CaptureTest expects from the test window: a white mark in the top left corner on
// a blue ground.
const xh::Rgb kWhite{255, 255, 255};
const xh::Rgb kBlue{0x33, 0x66, 0x99};

// A wl_testwindow on a compositor, found and ready.
struct TestWindow {
    // Waits for two separate things, the view in sway's tree and the program's own "ready" line,
    // since neither implies the other. Tests declare the compositor before the window, so the
    // program is killed while its compositor still exists.
    TestWindow(wh::Compositor& c, std::vector<std::string> extraArgs = {})
        : output(scratchPath("window")) {
        std::vector<std::string> argv{WL_TESTWINDOW_PROGRAM};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        process = c.start(argv, {}, output);
        const std::optional<wh::View> v = c.findWindowByPid(process->pid(), 10000);
        // A throw here still destroys the members made so far, so the started program is killed
        // and does not outlive the failed test.
        if (!v) throw std::runtime_error("the test window did not show");
        view = *v;
        const bool ready = xh::waitFor(
            [&] {
                // Matched by its beginning because the line goes on with the buffer's size, as in
                // "ready 400 300".
                for (const std::string& line : readLines(output))
                    if (line.rfind("ready ", 0) == 0) return true;
                return false;
            },
            10000);
        if (!ready) throw std::runtime_error("the test window did not say ready");
    }
    // The file with the program's standard output, where the tests look for the events it reports.
    std::string output;
    std::unique_ptr<xh::ProgramProcess> process;
    // A snapshot from the time the window was found. Later focus or existence has to be asked of
    // the compositor by view.id.
    wh::View view;
};

// ------------------------------------------------------------ tree

TEST(ViewsInTreeTest, FindsViewsAtAnyDepthWithTheSurfaceInsideTheBorders) {
    // Views sit in both "nodes" and "floating_nodes", at different depths. The containers 1 to 3
    // have no pid and must not come back as views.
    const std::string tree = R"({"id": 1, "type": "root", "nodes": [
      {"id": 2, "type": "output", "nodes": [
        {"id": 3, "type": "workspace", "nodes": [
          {"id": 4, "type": "con", "pid": 41, "app_id": "tiled", "name": "Тайл",
           "focused": false, "visible": true,
           "rect": {"x": 0, "y": 25, "width": 640, "height": 487},
           "window_rect": {"x": 0, "y": 0, "width": 640, "height": 487}, "nodes": []}],
         "floating_nodes": [
          {"id": 7, "type": "floating_con", "pid": 42, "app_id": "curvelab", "name": "curvelab",
           "focused": true, "visible": true, "fullscreen_mode": 1, "border": "csd",
           "rect": {"x": 298, "y": 225, "width": 204, "height": 152},
           "window_rect": {"x": 2, "y": 0, "width": 200, "height": 150},
           "nodes": [], "floating_nodes": []}]}]}]})";
    const std::vector<wh::View> views = wh::viewsInTree(tree);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].id, 4);
    EXPECT_EQ(views[0].title, "Тайл");
    EXPECT_FALSE(views[0].floating);
    EXPECT_EQ(views[1].id, 7);
    EXPECT_EQ(views[1].pid, 42);
    EXPECT_EQ(views[1].appId, "curvelab");
    EXPECT_TRUE(views[1].floating);
    EXPECT_TRUE(views[1].focused);
    EXPECT_TRUE(views[1].fullscreen);
    EXPECT_EQ(views[1].border, "csd");
    // The first view has no "fullscreen_mode" at all, so a missing key has to read as not full
    // screen.
    EXPECT_FALSE(views[0].fullscreen);
    // The surface lies at the sum of both rectangles: x is 298 + 2 = 300 and y is 225 + 0 = 225.
    // Its size comes from window_rect, 200x150, not from the 204x152 that includes the borders.
    EXPECT_EQ(views[1].content.x, 300);
    EXPECT_EQ(views[1].content.y, 225);
    EXPECT_EQ(views[1].content.width, 200);
    EXPECT_EQ(views[1].content.height, 150);

    // JSON cut off in the middle must throw rather than pass for a tree without views.
    EXPECT_THROW(wh::viewsInTree("{\"id\": "), std::runtime_error);
}

// ------------------------------------------------------------ compositor

class CompositorAtScale : public ::testing::TestWithParam<int> {};

TEST_P(CompositorAtScale, StartsAsTheTestUserWithItsOutputAndPrivateRuntimeFolder) {
    const int scale = GetParam();
    // The values fill scale, width and height in the order CompositorOptions declares them; the
    // other options keep their defaults.
    wh::Compositor c({scale, 1280, 1024});
    EXPECT_TRUE(c.running());
    EXPECT_EQ(c.display().rfind("wayland-", 0), 0u);
    // At scale 2 the 1280x1024 mode leaves a layout of 640x512.
    EXPECT_EQ(c.layoutWidth(), 1280 / scale);
    EXPECT_EQ(c.layoutHeight(), 1024 / scale);

    struct stat info {};
    ASSERT_EQ(stat(c.runtimeDir().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, wh::testUser().uid);
    // Only a root caller has to change user; for any other caller the test user is the caller
    // itself.
    if (geteuid() == 0) {
        EXPECT_TRUE(wh::testUser().switched);
        EXPECT_NE(wh::testUser().uid, 0u);
    }

    const std::string outputs = c.request(3);
    // The reply writes the scale as a decimal number, so 2 is looked for as "2.0". The reply is
    // printed on failure.
    EXPECT_NE(outputs.find("\"scale\": " + std::to_string(scale) + ".0"), std::string::npos)
        << outputs;
    EXPECT_TRUE(c.views().empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, CompositorAtScale, ::testing::Values(1, 2));

TEST(CompositorTest, TwoRunSideBySideEachWithItsOwnWindows) {
    wh::Compositor a;
    wh::Compositor b;
    // Separate runtime folders keep the two sets of sockets apart.
    EXPECT_NE(a.runtimeDir(), b.runtimeDir());
    TestWindow onA(a, {"--title", "on a"});
    EXPECT_EQ(onA.view.title, "on a");
    EXPECT_EQ(a.views().size(), 1u);
    EXPECT_TRUE(b.views().empty());
}

// With sway gone a capture comes back empty, while IPC requests and keys throw. The timeouts
// passed are upper bounds, so none of these calls may hang.
TEST(CompositorTest, AKilledCompositorEndsItsCapturesAndRequestsPromptly) {
    wh::Compositor c;
    TestWindow w(c);
    c.kill(SIGKILL);
    EXPECT_FALSE(c.running());
    EXPECT_TRUE(c.capture({0, 0, 100, 100}, 5000).empty());
    EXPECT_THROW(c.request(4, "", 2000), std::runtime_error);
    EXPECT_THROW(c.tapKey("a"), std::runtime_error);
    c.kill(SIGKILL);  // a second time does nothing
}

// ------------------------------------------------------------ programs

TEST(CompositorTest, StartsProgramsAsTheTestUserWithoutAnXDisplay) {
    // The Cyrillic title checks that UTF-8 survives the way through the arguments, the client and
    // sway's JSON.
    wh::Compositor c;
    TestWindow w(c, {"--title", "Кривые", "--size", "240x130"});
    EXPECT_EQ(w.view.pid, w.process->pid());
    EXPECT_EQ(w.view.title, "Кривые");
    EXPECT_TRUE(w.view.floating);
    EXPECT_EQ(w.view.content.width, 240);
    EXPECT_EQ(w.view.content.height, 130);

    // The test user, unless the build tree is out of its reach.
    const uid_t expected = wh::Compositor::testUserCanReach({WL_TESTWINDOW_PROGRAM}) ? wh::testUser().uid : geteuid();
    // The Uid line lists the real, effective, saved and file system ids in that order; the first
    // two are compared.
    std::istringstream uids(procStatus(w.process->pid(), "Uid"));
    unsigned real = 0;
    unsigned effective = 0;
    uids >> real >> effective;
    EXPECT_EQ(real, expected);
    EXPECT_EQ(effective, expected);
    const std::vector<std::string> env = procEnvironment(w.process->pid());
    // The match is tied to the start of the entry, so WAYLAND_DISPLAY, which must be present, does
    // not count as DISPLAY.
    EXPECT_TRUE(std::none_of(env.begin(), env.end(),
                             [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; }));
    EXPECT_NE(std::find(env.begin(), env.end(), "WAYLAND_DISPLAY=" + c.display()), env.end());

    char cwd[4096] = {};
    // readlink adds no terminating NUL; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink(("/proc/" + std::to_string(w.process->pid()) + "/cwd").c_str(), cwd,
                       sizeof cwd - 1),
              0);
    EXPECT_EQ(std::string(cwd), c.workDir());
}

// A program in a folder the test user cannot enter runs as the caller,
// and still reaches the compositor.
TEST(CompositorTest, AProgramOutOfTheTestUsersReachRunsAsTheCaller) {
    if (!wh::testUser().switched) GTEST_SKIP() << "the test user is the caller";
    std::string folder = ::testing::TempDir() + "wh_private_XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so `folder` holds the real name
    // afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);  // 0700, the caller's
    const std::string copy = folder + "/wl_testwindow";
    ASSERT_EQ(std::system(("cp " + std::string(WL_TESTWINDOW_PROGRAM) + " " + copy).c_str()), 0);
    EXPECT_FALSE(wh::Compositor::testUserCanReach({copy}));
    {
        // The inner block ends the program and the compositor before the copy and its folder are
        // removed.
        wh::Compositor c;
        const std::string output = scratchPath("private");
        std::unique_ptr<xh::ProgramProcess> p = c.start({copy}, {}, output);
        const std::optional<wh::View> v = c.findWindowByPid(p->pid(), 10000);
        EXPECT_TRUE(v) << support::readFile(output);
        std::istringstream uids(procStatus(p->pid(), "Uid"));
        unsigned real = 0;
        uids >> real;
        EXPECT_EQ(real, geteuid());
    }
    // The copy goes first because rmdir removes empty folders only.
    std::remove(copy.c_str());
    rmdir(folder.c_str());
}

// One combination of output scale and window kind, with the size the mark should then have in the
// capture.
struct CaptureCase {
    int scale;
    bool highDpi;
    int markPixels;  // the 10x10 buffer-pixel mark, in device pixels
};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

// The capture is the surface in device pixels, exactly where it is: a
// capture one pixel off, of the wrong scale, or filtered shows at the mark.
TEST_P(CaptureTest, ShowsTheSurfaceInDevicePixels) {
    const CaptureCase k = GetParam();
    wh::Compositor c({k.scale, 1280, 1024});
    std::vector<std::string> args{"--size", "200x150"};
    if (k.highDpi) args.push_back("--highdpi");
    TestWindow w(c, args);
    // At scale 2 a 200x150 window needs a 400x300 buffer. It may have that size when it reports
    // ready or get it later, so either line will do.
    if (k.highDpi && k.scale > 1) {
        ASSERT_TRUE(xh::waitFor(
            [&] { return hasLine(w.output, "ready 400 300") || hasLine(w.output, "buffer 400 300"); },
            10000));
    }

    xh::Image shot;
    const int size = k.markPixels;
    // The window can be ready before its picture is on the output, so captures repeat until the
    // mark's corner is in place. For a 10 pixel mark, (9,9) must be white and (10,10) blue. The
    // last capture stays in `shot` for the checks below.
    const bool shown = xh::waitFor(
        [&] {
            shot = c.screenshot(w.view.id);
            return !shot.empty() && shot.pixel(size - 1, size - 1) == kWhite &&
                   shot.pixel(size, size) == kBlue;
        },
        5000, 50);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shot.width(), 200 * k.scale);
    ASSERT_EQ(shot.height(), 150 * k.scale);
    int white = 0;
    int other = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const xh::Rgb p = shot.pixel(x, y);
            if (p == kWhite) {
                ++white;
                EXPECT_TRUE(x < size && y < size) << x << "," << y;
            } else if (p != kBlue) {
                ++other;
            }
        }
    // White was found inside the square alone, so a count of size * size means the square is full:
    // 100 pixels for a 10 pixel mark, 400 for 20.
    EXPECT_EQ(white, size * size);
    // Filtering would leave mixed colours at the mark's edge, which are neither white nor blue.
    EXPECT_EQ(other, 0);
}

// At scale 2 a high-DPI window's mark stays 10 device pixels wide; the plain window's buffer is
// enlarged, which makes it 20.
INSTANTIATE_TEST_SUITE_P(Scales, CaptureTest,
                         ::testing::Values(CaptureCase{1, false, 10}, CaptureCase{2, true, 10},
                                           CaptureCase{2, false, 20}));

// ------------------------------------------------------------ input

class InputAtScale : public ::testing::TestWithParam<int> {};

TEST_P(InputAtScale, PointerAndKeysReachTheWindowAtItsCoordinates) {
    wh::Compositor c({GetParam(), 1280, 1024});
    TestWindow w(c, {"--highdpi"});

    // Aiming at the middle of a pixel keeps a small rounding error inside it: 50.5 is reported as
    // 50. The expected numbers are the same at both scales, as they are layout pixels.
    c.movePointer(w.view.id, 50.5, 40.5);
    EXPECT_TRUE(waitLine(w.output, "motion 50 40"));
    c.pressButton(1);
    c.movePointer(w.view.id, 120.5, 90.5);
    c.releaseButton(1);
    // The press must carry the place before the second move and the release the place after it,
    // which shows that moves and buttons arrive in order.
    EXPECT_TRUE(waitLine(w.output, "button-press 1 50 40"));
    EXPECT_TRUE(waitLine(w.output, "motion 120 90"));
    EXPECT_TRUE(waitLine(w.output, "button-release 1 120 90"));
    c.click(w.view.id, 10.5, 140.5);
    EXPECT_TRUE(waitLine(w.output, "button-release 1 10 140"));
    c.pressButton(3);
    c.releaseButton(3);
    EXPECT_TRUE(waitLine(w.output, "button-release 3 10 140"));

    c.tapKey("Return");
    c.tapKey("a");
    c.holdKey("space", 300);
    // This is the last event sent; once it is in the file the earlier key lines are there too, and
    // the list can be compared as a whole.
    ASSERT_TRUE(waitLine(w.output, "key-release Space"));
    std::vector<std::string> keys;
    for (const std::string& line : readLines(w.output))
        if (line.rfind("key-", 0) == 0) keys.push_back(line);
    EXPECT_EQ(keys, (std::vector<std::string>{"key-press Return", "key-release Return",
                                              "key-press A", "key-release A", "key-press Space",
                                              "key-release Space"}));
}

INSTANTIATE_TEST_SUITE_P(Scales, InputAtScale, ::testing::Values(1, 2));

TEST(CompositorTest, CloseRequestFocusAndASecondWindowOfTheSameProcess) {
    wh::Compositor c;
    TestWindow w(c);
    // The test window answers a close request with a dialog instead of closing.
    ASSERT_TRUE(c.requestClose(w.view.id));
    ASSERT_TRUE(waitLine(w.output, "close-requested"));
    // Both windows belong to one process, so the first has to be excluded for the search to reach
    // the dialog.
    std::optional<wh::View> dialog = c.findWindowByPid(w.process->pid(), 10000, {w.view.id});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, WL_TESTWINDOW_PROGRAM);
    EXPECT_TRUE(c.findWindowByTitle(WL_TESTWINDOW_PROGRAM, 1000));

    // Keys go to the focused window only: the canvas's are reported, the
    // dialog's Escape closes the dialog.
    ASSERT_TRUE(c.focus(w.view.id));
    EXPECT_TRUE(xh::waitFor([&] { return c.view(w.view.id)->focused; }, 2000));
    c.tapKey("b");
    EXPECT_TRUE(waitLine(w.output, "key-press B"));
    ASSERT_TRUE(c.focus(dialog->id));
    c.tapKey("Escape");
    EXPECT_TRUE(waitLine(w.output, "cancelled"));
    EXPECT_TRUE(xh::waitFor([&] { return !c.view(dialog->id); }, 5000));
    // Checked after the dialog has gone, when a key sent to the wrong window would have had time
    // to be reported.
    EXPECT_FALSE(hasLine(w.output, "key-press Escape"));

    ASSERT_TRUE(c.requestClose(w.view.id));
    dialog = c.findWindowByPid(w.process->pid(), 10000, {w.view.id});
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(c.focus(dialog->id));
    c.tapKey("Return");
    // Return accepts the dialog, and the program then ends by itself with status 0.
    EXPECT_EQ(w.process->waitExit(10000), 0);
    // No container has this id, so focusing it must report failure.
    EXPECT_FALSE(c.focus(123456));
}

}  // namespace

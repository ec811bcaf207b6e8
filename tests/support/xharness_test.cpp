// Tests of the end-to-end harness against a real Xvfb server and a real X
// client (xh_testwindow) driven with XTEST input.
// GoogleTest comes before the X headers: Xlib's macros (None, Bool, ...)
// would otherwise break its templates.
#include <gtest/gtest.h>

#include "files.h"
#include "xharness.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::hasLine;
using support::readFile;
using support::readLines;
using support::scratchPath;

// Counts exact, whole-line matches. The key test needs a number and not mere presence, since a
// second "key-press space" line would mean autorepeat.
long countLines(const std::string& path, const std::string& line) {
    const auto lines = readLines(path);
    return static_cast<long>(std::count(lines.begin(), lines.end(), line));
}

// Signal 0 delivers nothing and only tests whether the pid exists. A zombie still exists for this
// call, so true means the process has ended and has also been reaped. EPERM counts as still there.
bool processGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// ------------------------------------------------------------------ server

TEST(XvfbServerTest, StartsItsOwnScreenWithAutorepeatOff) {
    xh::XvfbServer a;
    // Two servers live at the same time, so the test can show that they get different displays.
    xh::XvfbServer b;
    ASSERT_NE(a.connection(), nullptr);
    ASSERT_NE(b.connection(), nullptr);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // name has to start with a colon and carry no host name.
    EXPECT_EQ(a.display().rfind(':', 0), 0u);
    EXPECT_NE(a.display(), b.display());

    Display* d = a.connection();
    EXPECT_EQ(DisplayWidth(d, DefaultScreen(d)), 1280);
    EXPECT_EQ(DisplayHeight(d, DefaultScreen(d)), 1024);
    EXPECT_EQ(DefaultDepth(d, DefaultScreen(d)), 24);

    XKeyboardState keyboard{};
    XGetKeyboardControl(d, &keyboard);
    // ButtonsAndKeysReachTheWindow relies on this setting when it holds a key for 800 ms and
    // expects a single press.
    EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
    EXPECT_TRUE(xh::topLevelWindows(d).empty()) << "no window manager or other client runs";
}

TEST(XvfbServerTest, DestructorEndsTheServer) {
    pid_t pid = -1;
    {
        xh::XvfbServer server;
        // Copied out because the server object is gone by the time the pid is checked.
        pid = server.pid();
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(processGone(pid));
    }
    // No polling here: the destructor must have killed the server and waited for it before
    // returning, as an unreaped child would still answer signal 0.
    EXPECT_TRUE(processGone(pid));
}

// Gone, or a zombie waiting for whoever inherited it.
bool processEnded(pid_t pid) {
    // The kernel writes this file as pid, name in parentheses, then a state letter. For "42 (Xvfb)
    // Z 1" the closing parenthesis is at index 8 and the state at index 10, hence close + 2.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // No stat file to read means the pid no longer exists.
    if (!std::getline(stat, text)) return true;
    // The last parenthesis is taken because a process name may itself contain spaces and
    // parentheses.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// SIGKILL gives the owner no chance to run destructors, so this covers cleanup that can't depend
// on them. The owner is a forked child, which lets the test kill it and stay alive to look at what
// remains.
TEST(XvfbServerTest, ServerAndProgramDieWithAKilledOwner) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        close(fds[0]);
        xh::XvfbServer server;
        xh::ProgramProcess program({"sleep", "60"});
        const pid_t pids[2] = {server.pid(), program.pid()};
        // Both pids go out in one small write, which a pipe delivers whole, so the parent's single
        // read can expect the full array. _exit leaves the child without returning into the
        // parent's copy of the test run.
        if (write(fds[1], pids, sizeof pids) != static_cast<ssize_t>(sizeof pids)) _exit(1);
        // Keeps both objects alive in the owner until the parent's SIGKILL arrives.
        pause();
        _exit(0);
    }
    // The parent's own copy of the write end must be closed before reading, or the read could
    // never see end of file if the owner died without writing.
    close(fds[1]);
    pid_t pids[2] = {-1, -1};
    const ssize_t got = read(fds[0], pids, sizeof pids);
    close(fds[0]);
    ::kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    // Checked only after the owner has been killed and reaped, so a failure here doesn't leave it
    // behind.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof pids));
    // The two processes were children of the owner, not of this test, so it can't wait for them.
    // It polls instead, and accepts a zombie because reaping is up to whichever process inherited
    // them.
    EXPECT_TRUE(xh::waitFor([&] { return processEnded(pids[0]); }, 5000)) << "Xvfb left running";
    EXPECT_TRUE(xh::waitFor([&] { return processEnded(pids[1]); }, 5000)) << "program left running";
}

// ------------------------------------------------------------------ processes

struct ExitCase {
    const char* script;
    // The exit status, or 128 plus the signal number when a signal ended the process, as shells
    // report it.
    int expected;
};

TEST(ProgramProcessTest, ReportsExitCodesAndSignals) {
    // $$ is the shell's own pid, so the last two scripts end the shell itself by a signal. SIGTERM
    // is 15 and gives 143, SIGKILL is 9 and gives 137.
    const ExitCase cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        xh::ProgramProcess p({"/bin/sh", "-c", c.script});
        EXPECT_EQ(p.waitExit(5000), std::optional<int>(c.expected));
        EXPECT_FALSE(p.running());
    }
}

TEST(ProgramProcessTest, MissingProgramExitsWith127) {
    // Construction succeeds even though the program can't be executed; the failure shows up as the
    // exit code 127, the shell's code for a command not found.
    xh::ProgramProcess p({"/nonexistent/xh-no-such-program"});
    EXPECT_EQ(p.waitExit(5000), std::optional<int>(127));
}

TEST(ProgramProcessTest, AddsAndOverridesEnvironment) {
    const std::string out = scratchPath("env");
    {
        // One variable is new, one replaces an inherited value and PATH is passed on unchanged.
        // The space in "fresh value" shows that a value arrives in one piece.
        xh::ProgramProcess p({"/bin/sh", "-c", "printf '%s|%s|%s' \"$XH_ADDED\" \"$HOME\" \"$PATH\""},
                             {{"XH_ADDED", "fresh value"}, {"HOME", "/xh-home"}}, out);
        ASSERT_EQ(p.waitExit(5000), std::optional<int>(0));
    }
    const char* path = std::getenv("PATH");
    EXPECT_EQ(readFile(out), std::string("fresh value|/xh-home|") + (path ? path : ""));
}

TEST(ProgramProcessTest, WaitTimesOutWhileRunningAndKillEndsIt) {
    xh::ProgramProcess p({"sleep", "60"});
    EXPECT_TRUE(p.running());
    // An empty optional means the time ran out, which keeps it distinct from an exit code of 0.
    EXPECT_EQ(p.waitExit(50), std::nullopt);
    p.kill();
    EXPECT_FALSE(p.running());
    // A timeout of 0 is enough because kill() has already collected the status, and the status can
    // still be asked for afterwards.
    EXPECT_EQ(p.waitExit(0), std::optional<int>(128 + SIGKILL));
    EXPECT_TRUE(processGone(p.pid()));
}

TEST(ProgramProcessTest, DestructorKillsTheProcess) {
    pid_t pid = -1;
    {
        xh::ProgramProcess p({"sleep", "60"});
        pid = p.pid();
        ASSERT_TRUE(p.running());
    }
    EXPECT_TRUE(processGone(pid));
}

// ------------------------------------------------------------------ fixedtime

struct FixedTimeCase {
    const char* value;
    const char* expected;
};

TEST(FixedTimeTest, PreloadedTimeReturnsAndStoresTheFixedValue) {
    // The program prints the value time() returned and the one it stored, so both ways of getting
    // the result are compared. Zero and a negative value, one day before the epoch, must count as
    // valid times too.
    const FixedTimeCase cases[] = {
        {"1000000000", "1000000000 1000000000\n"},
        {"0", "0 0\n"},
        {"-86400", "-86400 -86400\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string out = scratchPath("time");
        // AddressSanitizer stops a program at startup when another preloaded library comes before
        // its runtime; the option turns that check off for instrumented builds.
        xh::ProgramProcess p({PRINT_TIME_PROGRAM},
                             {{"LD_PRELOAD", FIXEDTIME_LIBRARY},
                              {"NOISE_FIXED_TIME", c.value},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                             out);
        ASSERT_EQ(p.waitExit(5000), std::optional<int>(0)) << readFile(out);
        EXPECT_EQ(readFile(out), c.expected);
    }
}

TEST(FixedTimeTest, EnvironmentHelperFreezesTime) {
    const std::string out = scratchPath("time");
    // Nothing is added to the helper's list, so it has to hold all that the preloaded library
    // needs.
    xh::ProgramProcess p({PRINT_TIME_PROGRAM},
                         xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, 1234567890), out);
    ASSERT_EQ(p.waitExit(5000), std::optional<int>(0)) << readFile(out);
    EXPECT_EQ(readFile(out), "1234567890 1234567890\n");
}

TEST(FixedTimeTest, WithoutAValidValueTheRealTimeAnswers) {
    // "12abc" begins with digits: if the leading 12 were accepted, the result would lie far below
    // the time taken before the start.
    const char* values[] = {nullptr, "", "12abc"};
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "(unset)");
        const std::string out = scratchPath("time");
        xh::Environment env{{"LD_PRELOAD", FIXEDTIME_LIBRARY},
                            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        if (value != nullptr) env.emplace_back("NOISE_FIXED_TIME", value);
        // The real clock can't be predicted, so the answer is bracketed between a reading before
        // the start and one after the exit.
        const long long before = static_cast<long long>(std::time(nullptr));
        // Leaving the variable out of env would still let an inherited one through, so env -u
        // removes it in the unset case. In the other cases -u names a variable that plays no part,
        // which keeps the command the same shape.
        xh::ProgramProcess p({"/usr/bin/env", "-u", value ? "XH_UNUSED" : "NOISE_FIXED_TIME",
                              PRINT_TIME_PROGRAM},
                             env, out);
        ASSERT_EQ(p.waitExit(5000), std::optional<int>(0));
        const long long after = static_cast<long long>(std::time(nullptr));
        // Different starting values make the equality check fail when the output is empty or holds
        // one number.
        long long result = -1;
        long long stored = -2;
        std::istringstream(readFile(out)) >> result >> stored;
        EXPECT_EQ(result, stored);
        EXPECT_GE(result, before);
        EXPECT_LE(result, after);
    }
}

// ------------------------------------------------------------------ windows

// A server plus one xh_testwindow client on it.
class WindowTest : public ::testing::Test {
protected:
    // Returns void because gtest's ASSERT macros can't be used in a function that returns a value.
    void start(const std::string& title, const std::string& color, const std::string& size) {
        out_ = scratchPath("window");
        process_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{TESTWINDOW_PROGRAM, "--title", title, "--color", color,
                                     "--size", size},
            xh::Environment{{"DISPLAY", server_.display()}}, out_);
        const auto w = xh::findWindowByPid(d(), process_->pid(), 10000);
        ASSERT_TRUE(w.has_value()) << "the test window never appeared";
        window_ = *w;
        // The window can be found before the client has reported that it is ready, so tests send
        // input only after this line.
        ASSERT_TRUE(xh::waitFor([&] { return hasLine(out_, "ready"); }, 5000));
    }
    Display* d() const { return server_.connection(); }
    // The client reacts in its own process and time, so its output file is polled for a whole
    // line.
    bool waitLine(const std::string& line, int timeoutMs = 5000) const {
        return xh::waitFor([&] { return hasLine(out_, line); }, timeoutMs);
    }

    // Declared before process_ so that it is destroyed after it: the client ends while its server
    // is still up.
    xh::XvfbServer server_;
    std::unique_ptr<xh::ProgramProcess> process_;
    std::string out_;
    Window window_ = 0;
};

TEST_F(WindowTest, FindsTheWindowByPidAndByUtf8Title) {
    const std::string title = "Проверка окна: Perlin";
    start(title, "FF8000", "160x120");
    EXPECT_EQ(xh::windowPid(d(), window_), std::optional<pid_t>(process_->pid()));
    EXPECT_EQ(xh::windowTitle(d(), window_), title);
    EXPECT_EQ(xh::findWindowByTitle(d(), title, 1000), std::optional<Window>(window_));
    // A title has to match as a whole; its first word alone finds nothing.
    EXPECT_EQ(xh::findWindowByTitle(d(), "Проверка", 100), std::nullopt);
    // With the one known window excluded nothing is left. Exclusion is what allows a search for a
    // second window of the same process.
    EXPECT_EQ(xh::findWindowByPid(d(), process_->pid(), 100, {window_}), std::nullopt);
    EXPECT_TRUE(xh::isViewable(d(), window_));

    const auto g = xh::windowGeometry(d(), window_);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->x, 100);
    EXPECT_EQ(g->y, 100);
    EXPECT_EQ(g->width, 160);
    EXPECT_EQ(g->height, 120);
}

struct ColourCase {
    const char* hex;
    xh::Rgb rgb;
};

TEST_F(WindowTest, ScreenshotHasTheWindowColourAndSurvivesPng) {
    // Red and green expose a swap with another channel, and 123456 has three different values, so
    // a change in channel order shows.
    const ColourCase cases[] = {
        {"FF0000", {255, 0, 0}},
        {"00FF00", {0, 255, 0}},
        {"123456", {0x12, 0x34, 0x56}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        start(std::string("colour ") + c.hex, c.hex, "64x48");
        // A window may be on screen before it is painted, so the bottom right pixel of the 64x48
        // window is polled until it has the colour.
        ASSERT_TRUE(xh::waitFor(
            [&] {
                const xh::Image shot = xh::screenshot(d(), window_);
                return !shot.empty() && shot.pixel(63, 47) == c.rgb;
            },
            3000));
        const xh::Image shot = xh::screenshot(d(), window_);
        ASSERT_EQ(shot.width(), 64);
        ASSERT_EQ(shot.height(), 48);
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                ASSERT_EQ(shot.pixel(x, y), c.rgb) << x << "," << y;
            }
        }
        const std::string png = scratchPath("shot") + ".png";
        ASSERT_TRUE(xh::savePng(shot, png));
        const xh::Image back = xh::loadPng(png);
        ASSERT_EQ(back.width(), 64);
        ASSERT_EQ(back.height(), 48);
        EXPECT_EQ(back.pixel(0, 0), c.rgb);
        EXPECT_EQ(back.pixel(63, 47), c.rgb);
        // Ends this client before the next start(), which would otherwise create the new one
        // before dropping the old and have both windows on screen for a while.
        process_.reset();
    }
}

TEST_F(WindowTest, PointerMovesRelativeToTheWindow) {
    start("pointer", "000000", "200x150");
    const auto g = xh::windowGeometry(d(), window_);
    ASSERT_TRUE(g.has_value());
    struct Point {
        int x, y;
    };
    // An inner point, the origin and the last pixel of a 200x150 window.
    for (const Point p : {Point{10, 20}, Point{0, 0}, Point{199, 149}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        xh::movePointer(d(), window_, p.x, p.y);
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        ASSERT_TRUE(XQueryPointer(d(), window_, &root, &child, &rootX, &rootY, &winX, &winY, &mask));
        // Root coordinates are the window's origin plus the point: with the origin at 100,100, the
        // point 10,20 is at 110,120 on the screen.
        EXPECT_EQ(rootX, g->x + p.x);
        EXPECT_EQ(rootY, g->y + p.y);
        EXPECT_EQ(winX, p.x);
        EXPECT_EQ(winY, p.y);
    }
    EXPECT_TRUE(waitLine("motion 10 20"));
}

TEST_F(WindowTest, ButtonsAndKeysReachTheWindow) {
    start("input", "000000", "200x150");
    xh::movePointer(d(), window_, 30, 40);
    xh::pressButton(d(), 1);
    EXPECT_TRUE(waitLine("button-press 1 30 40"));
    // Moved with the button held, as in a drag, so the release must report the new position and
    // not that of the press.
    xh::movePointer(d(), window_, 30, 90);
    xh::releaseButton(d(), 1);
    EXPECT_TRUE(waitLine("button-release 1 30 90"));

    // Key events go to the window with the input focus, and with no window manager running nobody
    // else sets it.
    xh::focusWindow(d(), window_);
    // Held longer than the usual autorepeat delay: still one press.
    xh::pressKey(d(), XK_space);
    xh::sleepMs(800);
    xh::releaseKey(d(), XK_space);
    // The release comes after any repeated presses, so once it is logged the count below is final.
    ASSERT_TRUE(waitLine("key-release space"));
    EXPECT_EQ(countLines(out_, "key-press space"), 1);
}

TEST_F(WindowTest, CloseRequestAndReturnConfirm) {
    start("closing", "000000", "200x150");
    xh::requestClose(d(), window_);
    ASSERT_TRUE(waitLine("close-requested"));
    // The box belongs to the same process as the main window, so the main window is passed along
    // to be told apart from it.
    const auto box = xh::findMessageBox(d(), process_->pid(), TESTWINDOW_PROGRAM, window_, 5000);
    ASSERT_TRUE(box.has_value());
    EXPECT_NE(*box, window_);
    EXPECT_EQ(xh::windowTitle(d(), *box), TESTWINDOW_PROGRAM);
    // The close request alone must not end the client; that takes the confirmation below.
    EXPECT_TRUE(process_->running());

    xh::focusWindow(d(), *box);
    xh::tapKey(d(), XK_Return);
    EXPECT_EQ(process_->waitExit(5000), std::optional<int>(0));
}

TEST_F(WindowTest, EscapeCancelsAndTheWindowStays) {
    start("cancel", "000000", "200x150");
    xh::requestClose(d(), window_);
    const auto box = xh::findMessageBox(d(), process_->pid(), TESTWINDOW_PROGRAM, window_, 5000);
    ASSERT_TRUE(box.has_value());
    xh::focusWindow(d(), *box);
    xh::tapKey(d(), XK_Escape);
    ASSERT_TRUE(waitLine("cancelled"));
    // The box may vanish a little after the "cancelled" line, hence the polling. isViewable also
    // answers false for a window that no longer exists.
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d(), *box); }, 2000));
    EXPECT_TRUE(process_->running());
    EXPECT_TRUE(xh::isViewable(d(), window_));
}

TEST_F(WindowTest, VanishedWindowGivesEmptyAnswersInsteadOfAbort) {
    start("vanishing", "000000", "50x50");
    process_->kill();
    // The server destroys the windows of a dead client when it notices the closed connection,
    // which can come after kill() returns. Waiting makes window_ a stale id for the calls below.
    ASSERT_TRUE(xh::waitFor([&] {
        const auto all = xh::topLevelWindows(d());
        return std::find(all.begin(), all.end(), window_) == all.end();
    }, 5000));
    EXPECT_TRUE(xh::screenshot(d(), window_).empty());
    EXPECT_EQ(xh::windowGeometry(d(), window_), std::nullopt);
    EXPECT_EQ(xh::windowTitle(d(), window_), "");
    EXPECT_EQ(xh::windowPid(d(), window_), std::nullopt);
    EXPECT_FALSE(xh::isViewable(d(), window_));
    // Xlib's default error handler exits the process on an error such as BadWindow, so reaching
    // the end of the test is the check.
    xh::requestClose(d(), window_);  // must not end the test process
}

// ------------------------------------------------------------------ images

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
    // Width and height differ, so swapped coordinates would show.
    xh::Image image(5, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The factors keep each channel within 0 to 255, so the casts lose nothing: pixel 4,2
            // becomes 240, 200, 175.
            image.setPixel(x, y, xh::Rgb{static_cast<std::uint8_t>(x * 60),
                                         static_cast<std::uint8_t>(y * 100),
                                         static_cast<std::uint8_t>(255 - x * y * 10)});
        }
    }
    const std::string png = scratchPath("roundtrip") + ".png";
    ASSERT_TRUE(xh::savePng(image, png));
    const xh::Image back = xh::loadPng(png);
    ASSERT_EQ(back.width(), 5);
    ASSERT_EQ(back.height(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.pixel(x, y), image.pixel(x, y)) << x << "," << y;
    }
}

TEST(ImageTest, SaveAndLoadReportFailure) {
    EXPECT_FALSE(xh::savePng(xh::Image(), scratchPath("empty") + ".png"));
    // The image itself is valid here, so the failure comes from the path.
    EXPECT_FALSE(xh::savePng(xh::Image(2, 2), "/nonexistent-dir/x.png"));
    // A failed load is reported as an empty image.
    EXPECT_TRUE(xh::loadPng("/nonexistent-dir/x.png").empty());
}

}  // namespace

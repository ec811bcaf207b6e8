// Tests of snap: it is run as a program against a real X client
// (xh_testwindow), on its own Xvfb or on one given through DISPLAY.
#include <gtest/gtest.h>

#include "files.h"
#include "xharness.h"


#include <cstdio>
#include <string>
#include <vector>

namespace {

using support::readFile;
using support::scratchPath;

// An empty code means that no exit status was obtained, so comparing it with std::optional<int>(0)
// fails without a separate check.
struct SnapRun {
    std::optional<int> code;
    std::string output;  // stdout
    std::string errors;  // stderr
};

// Runs snap with `args`; an empty `display` lets it start its own server.
SnapRun runSnap(const std::vector<std::string>& args, const std::string& display = "") {
    const std::string out = scratchPath("stdout");
    const std::string err = scratchPath("stderr");
    // The shell is there only to send stderr to a file. The word after the script becomes $0, so
    // SNAP_PROGRAM is what exec runs, and the quoted "$@" passes arguments with spaces unsplit.
    // Because of exec, snap takes over the shell's process, and the exit code waited for below is
    // its own.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$SNAP_TEST_STDERR\"",
                                  SNAP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    SnapRun r;
    {
        // DISPLAY is set even when empty, since snap treats an empty value like a missing one. The
        // block ends the process object's life before the two files are read.
        xh::ProgramProcess snap(argv, {{"DISPLAY", display}, {"SNAP_TEST_STDERR", err}}, out);
        r.code = snap.waitExit(30000);
    }
    r.output = readFile(out);
    r.errors = readFile(err);
    return r;
}

// The size is checked first so that the loops stay inside the image. ASSERT leaves only this
// helper, at the first wrong pixel, and the calling test goes on.
void expectWholeImage(const std::string& png, int width, int height, xh::Rgb colour) {
    const xh::Image image = xh::loadPng(png);
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_EQ(image.pixel(x, y), colour) << x << "," << y;
    }
}

TEST(SnapTest, StartsItsOwnServerAndSavesTheWindow) {
    const std::string png = scratchPath("own") + ".png";
    const SnapRun r = runSnap({"--seconds", "0.3", "--out", png, "--", TESTWINDOW_PROGRAM, "--color",
                           "2050A0", "--size", "120x80"});
    ASSERT_EQ(r.code, std::optional<int>(0)) << r.errors;
    EXPECT_EQ(r.output, png + "\n");
    expectWholeImage(png, 120, 80, xh::Rgb{0x20, 0x50, 0xA0});
}

TEST(SnapTest, DefaultOutputIsNamedAfterTheProgram) {
    const std::string png = "/tmp/xh_testwindow-screenshot.png";
    // The path is fixed, so a picture left by an earlier run could otherwise pass for this one.
    std::remove(png.c_str());
    const SnapRun r = runSnap({"--seconds", "0", "--", TESTWINDOW_PROGRAM, "--size", "30x20"});
    ASSERT_EQ(r.code, std::optional<int>(0)) << r.errors;
    EXPECT_EQ(r.output, png + "\n");
    expectWholeImage(png, 30, 20, xh::Rgb{0x33, 0x66, 0x99});
    std::remove(png.c_str());
}

TEST(SnapTest, UsesTheDisplayGivenAndStopsTheProgram) {
    xh::XvfbServer server;
    const std::string png = scratchPath("given") + ".png";
    const std::string title = "snap on a given display";
    // Started directly, because runSnap returns only after snap has ended and the window must be
    // seen while it is open. The 1.5 seconds leave time to find it.
    xh::ProgramProcess snap({SNAP_PROGRAM, "--seconds", "1.5", "--out", png, "--",
                             TESTWINDOW_PROGRAM, "--title", title, "--size", "40x30"},
                            {{"DISPLAY", server.display()}});
    const auto window = xh::findWindowByTitle(server.connection(), title, 10000);
    ASSERT_TRUE(window.has_value()) << "the program did not run on " << server.display();
    EXPECT_EQ(snap.waitExit(20000), std::optional<int>(0));
    expectWholeImage(png, 40, 30, xh::Rgb{0x33, 0x66, 0x99});
    // The window may vanish slightly after snap exits, so this polls instead of checking once.
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(server.connection(), *window); }, 5000))
        << "the program was left running";
}

TEST(SnapTest, FixedTimeReachesTheProgram) {
    const std::string timeFile = scratchPath("time");
    const std::string png = scratchPath("fixed") + ".png";
    // The exec gives the window program the shell's pid, which is the one snap searches for. The
    // time printer runs as a child of that shell, so the fixed time must be inherited to reach it.
    const std::string script = std::string(PRINT_TIME_PROGRAM) + " > " + timeFile + "; exec " +
                               TESTWINDOW_PROGRAM + " --size 20x10";
    const SnapRun r = runSnap(
        {"--seconds", "0", "--fixed-time", "1000000000", "--out", png, "--", "/bin/sh", "-c", script});
    ASSERT_EQ(r.code, std::optional<int>(0)) << r.errors;
    EXPECT_EQ(readFile(timeFile), "1000000000 1000000000\n");
}

TEST(SnapTest, FailsWithOneLineWhenNoWindowAppears) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first case ends early because the program exits; the second waits 0 + 500 ms. Its text
    // stops before the display name, which varies.
    const Case cases[] = {
        {{"--seconds", "0", "--", "/bin/sh", "-c", "exit 4"},
         "snap: /bin/sh ended with exit code 4 before its window appeared\n"},
        {{"--seconds", "0", "--window-timeout", "0.5", "--", "sleep", "30"},
         "snap: no window of sleep appeared on "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const SnapRun r = runSnap(c.args);
        EXPECT_EQ(r.code, std::optional<int>(1));
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors.rfind(c.message, 0), 0u) << r.errors;
        // The first newline must be the last character, so there is exactly one line. Empty output
        // would pass here, as npos equals 0 - 1, but fails the prefix check above.
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
    }
}

TEST(SnapTest, RejectsBadUsage) {
    // In order: no command twice, a missing value, a number std::stod rejects by throwing, a value
    // below the range 0 to 3600, and an unknown option. Each ends in parse, before a display is
    // opened, with code 2 rather than the 1 of a failed run.
    const std::vector<std::string> cases[] = {
        {},
        {"--"},
        {"--seconds"},
        {"--seconds", "soon", "--", "true"},
        {"--seconds", "-1", "--", "true"},
        {"--frobnicate", "--", "true"},
    };
    for (const auto& args : cases) {
        const SnapRun r = runSnap(args);
        EXPECT_EQ(r.code, std::optional<int>(2)) << r.errors;
        EXPECT_EQ(r.errors.rfind("usage: snap", 0), 0u) << r.errors;
    }
}

}  // namespace

// A process whose main returns while the kit's window thread is busy: exit()
// then runs the destructors of static objects while the window thread (and
// any thread waiting on it) still reads the kit's state. Each run is a child
// process of this test on a real X server; it must end with exit code 0,
// with no sanitizer report and no signal. Under AddressSanitizer a read of
// freed memory is reported at once; in the plain build it shows as a crash
// now and then, so the run is repeated.
//
// Usage: exit_test                 the tests (gtest)
//        exit_test --busy-exit     one child run: the canvas, a busy window
//                                  thread, and main returns
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "kit.h"
#include "platform.h"
#include "xharness.h"

namespace {

// Static and trivially destructible: the busy thread reads it after main
// has returned.
std::atomic<bool> busyThreadRunning{false};

// Keeps the window thread at work until the process ends: titles (each
// waits for the window thread to set it), now and then a failure with a
// text of its own (a notice box each, and the set of texts reported), and
// the same failure again (a box each time).
void keepTheWindowThreadBusy() {
    for (unsigned i = 0;; ++i) {
        busyThreadRunning.store(true);
        // Longer than a short string's inline room: the title's bytes are
        // on the heap, where a destroyed string would free them.
        const std::string title = "a title long enough to be kept on the heap, number " + std::to_string(i);
        SetWindowTextA(canvasWindow(), title.c_str());
        if (i % 16 == 0) kit::core::reportFailure("failure number " + std::to_string(i));
        if (i % 16 == 8) kit::core::reportRequestFailure("the same request failed again");
    }
}

// The child: a canvas, a busy window thread, frames drawn and shown, and
// then main returns with exit code 0 while all of it goes on.
int busyExit() {
    if (!createCanvas(320, 240, false)) return 3;
    std::thread(keepTheWindowThreadBusy).detach();
    while (!busyThreadRunning.load()) std::this_thread::yield();
    for (int frame = 0; frame < 40; ++frame) {
        beginDrawing();
        txSetFillColor(static_cast<KitColor>(frame * 0x050301));
        txClear();
        txSetColor(0xFFFFFF, 3);
        txLine(0, frame, 319, 239 - frame);
        endDrawing();
        canvasSleep(2);
    }
    return 0;
}

std::string thisProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

TEST(ProcessExit, MainReturnsWhileTheWindowThreadIsBusy) {
    xh::XvfbServer server;
    const std::string program = thisProgram();
    ASSERT_FALSE(program.empty());
    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        const std::string output = support::scratchPath("busy_exit");
        std::optional<int> code;
        {
            // SDL's and Xlib's own allocations outlive the process; not ours.
            xh::ProgramProcess child({program, "--busy-exit"},
                                     {{"DISPLAY", server.display()}, {"ASAN_OPTIONS", "detect_leaks=0"}}, output, true);
            code = child.waitExit(60000);
        }
        const std::string said = support::readFile(output);
        std::remove(output.c_str());
        ASSERT_TRUE(code.has_value()) << "run " << run << " did not end";
        EXPECT_EQ(*code, 0) << "run " << run << " said:\n" << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << "run " << run << " said:\n" << said;
        EXPECT_EQ(said.find("runtime error"), std::string::npos) << "run " << run << " said:\n" << said;
        if (HasFailure()) break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--busy-exit") == 0) return busyExit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The X server goes away under a running program: each program, with and
// without its close question open, ends with exit code 1 (never a signal)
// within a second, having written the kit's one line naming the display.
// The program is caught at a different moment of its drawing in each run,
// the server ends by turns killed outright and shut down in order, and
// several runs go side by side, each on an Xvfb of its own. The pixel
// programs also run with a shim that holds each "writable" answer of poll()
// back, so that the server often dies between Xlib's poll and its write:
// the write to the dead socket must end in the kit's line, not in SIGPIPE.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "close_check.h"
#include "files.h"
#include "xharness.h"

namespace {

// Several runs share the process, each with its own connections.
const bool xlibThreads = XInitThreads() != 0;

constexpr int kRuns = 20;
constexpr int kSideBySide = 5;
constexpr int kExitLimitMs = 1000;
// A program under slow polls takes seconds to start, so its runs all go
// side by side; the old fault showed in each of them.
constexpr int kSlowPollRuns = 10;

struct Program {
    const char* name;
    const char* path;
};

struct Case {
    Program program;
    bool boxOpen;
    bool slowPolls = false;  // preloads the slow_poll shim
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.program.name << (c.boxOpen ? " with the close question open" : " drawing")
         << (c.slowPolls ? " with slow polls" : "");
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(info.param.program.name) + (info.param.boxOpen ? "WithTheBoxOpen" : "Drawing") +
           (info.param.slowPolls ? "WithSlowPolls" : "");
}

struct RunResult {
    std::string problem;       // empty when the run could be carried out
    std::optional<int> code;   // exit code, 128 + signal; none when it ran on
    long long exitMs = 0;      // from the server's end (reaped) to the program's
    std::string output;        // the program's stdout and stderr
    std::string display;
};

// One run: the program on a fresh server, caught `drawMs` into its drawing
// (with the close question open when asked), then the server ended with
// `signal`.
RunResult runOnce(const Case& c, int run, int drawMs, int signal) {
    RunResult result;
    xh::XvfbServer server;
    result.display = server.display();
    const std::string output = std::string("lost-display-") + c.program.name + (c.boxOpen ? "-box-" : "-") +
                               (c.slowPolls ? "slow-poll-" : "") + std::to_string(run) + ".txt";
    const xh::Environment display{{"DISPLAY", server.display()}};
    xh::ProgramProcess program({c.program.path},
                               c.slowPolls ? xh::preloadEnvironment(SLOW_POLL_LIBRARY, display) : display, output,
                               true);
    Display* d = server.connection();
    const std::optional<Window> canvas = xh::findWindowByPid(d, program.pid(), 20000);
    if (!canvas) {
        result.problem = "no canvas appeared";
        return result;
    }
    if (c.boxOpen) {
        xh::requestClose(d, *canvas);
        if (!xh::findMessageBox(d, program.pid(), e2e::canonicalPath(c.program.path), *canvas, 10000)) {
            result.problem = "no close question appeared";
            return result;
        }
    }
    xh::sleepMs(drawMs);
    server.kill(signal);
    const auto killed = std::chrono::steady_clock::now();
    result.code = program.waitExit(5000);
    result.exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
    result.output = support::readFile(output);
    return result;
}

class LostDisplay : public testing::TestWithParam<Case> {};

TEST_P(LostDisplay, EveryRunEndsWithCodeOneAndTheKitsLineWithinASecond) {
    ASSERT_TRUE(xlibThreads);
    const Case c = GetParam();
    const int runs = c.slowPolls ? kSlowPollRuns : kRuns;
    const int sideBySide = c.slowPolls ? kSlowPollRuns : kSideBySide;
    std::vector<RunResult> results(static_cast<std::size_t>(runs));
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < sideBySide; ++lane)
        lanes.emplace_back([&, lane] {
            for (int run = lane; run < runs; run += sideBySide) {
                try {
                    results[static_cast<std::size_t>(run)] = runOnce(c, run, 20 + (run * 37) % 400, run % 2 ? SIGKILL : SIGTERM);
                } catch (const std::exception& e) {
                    results[static_cast<std::size_t>(run)].problem = e.what();
                }
            }
        });
    for (std::thread& t : lanes) t.join();

    std::map<std::string, int> codes;
    long long slowest = 0;
    for (int run = 0; run < runs; ++run) {
        const RunResult& r = results[static_cast<std::size_t>(run)];
        SCOPED_TRACE("run " + std::to_string(run) + " on " + r.display);
        if (!r.problem.empty()) {
            ADD_FAILURE() << r.problem;
            ++codes["not run"];
            continue;
        }
        ++codes[r.code ? std::to_string(*r.code) : "still running"];
        slowest = std::max(slowest, r.exitMs);
        ASSERT_TRUE(r.code) << "still running 5 s after the server ended";
        EXPECT_EQ(*r.code, 1) << r.output;
        EXPECT_LE(r.exitMs, kExitLimitMs);
        const std::string line =
            std::string(c.program.name) + ": the connection to display " + r.display + " was lost\n";
        EXPECT_NE(r.output.find(line), std::string::npos) << "output: " << r.output;
    }
    std::ostringstream summary;
    for (const auto& [code, count] : codes) summary << " exit " << code << ": " << count << ";";
    std::printf("%s, %d runs:%s slowest end %lld ms after the server's\n", caseName({c, 0}).c_str(), runs,
                summary.str().c_str(), slowest);
}

const Program kPrograms[] = {
    {"curvelab", CURVELAB_PROGRAM},
    {"cloudsky", CLOUDSKY_PROGRAM},
    {"wavefield", WAVEFIELD_PROGRAM},
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Program& p : kPrograms)
        for (bool box : {false, true}) cases.push_back({p, box});
    // The pixel programs write to the server every frame, so a slow poll
    // catches them writing to a dead server in most runs.
    for (const Program& p : {kPrograms[1], kPrograms[2]}) cases.push_back({p, false, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, LostDisplay, testing::ValuesIn(allCases()), caseName);

}  // namespace

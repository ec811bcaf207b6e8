// snap: runs a windowed program on an X server, waits, and saves a PNG
// screenshot of the program's window.
//
//   snap [--seconds S] [--out file.png] [--fixed-time T] [--title TITLE]
//        [--window-timeout S] -- program args...
//
// Uses $DISPLAY when it is set, otherwise starts a private Xvfb for the run.
// The window is the program's top-level window with its pid in _NET_WM_PID
// (or, with --title, the window of that title). --fixed-time T makes time()
// in the program return T. Prints the PNG's path; exits with 1 and a
// one-line message when the window does not appear within S + window-timeout
// seconds (default 10) or the PNG cannot be saved; exits with 2 on bad usage.
#include "xharness.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
    double seconds = 3.0;
    double windowTimeout = 10.0;
    std::string out;
    std::optional<long long> fixedTime;
    std::string title;
    std::vector<std::string> command;
};

// A failure of the run; thrown so that the program and the server are
// stopped by their destructors before snap reports and exits.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw Failure(message); }

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: snap [--seconds S] [--out file.png] [--fixed-time T] [--title TITLE] "
                 "[--window-timeout S] -- program args...\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&]() -> std::string {
        if (i + 1 >= argc) usage();
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        try {
            if (arg == "--") {
                ++i;
                break;
            } else if (arg == "--seconds") {
                o.seconds = std::stod(value());
            } else if (arg == "--out") {
                o.out = value();
            } else if (arg == "--fixed-time") {
                o.fixedTime = std::stoll(value());
            } else if (arg == "--window-timeout") {
                o.windowTimeout = std::stod(value());
            } else if (arg == "--title") {
                o.title = value();
            } else {
                usage();
            }
        } catch (const std::logic_error&) {
            usage();
        }
    }
    for (; i < argc; ++i) o.command.emplace_back(argv[i]);
    const auto inRange = [](double v) { return v >= 0.0 && v <= 3600.0; };
    if (o.command.empty() || !inRange(o.seconds) || !inRange(o.windowTimeout)) usage();
    if (o.out.empty()) {
        const std::string& program = o.command.front();
        const std::size_t slash = program.rfind('/');
        o.out = "/tmp/" + (slash == std::string::npos ? program : program.substr(slash + 1)) +
                "-screenshot.png";
    }
    return o;
}

// A connection to the display snap works on: $DISPLAY or a private Xvfb.
struct Screen {
    std::unique_ptr<xh::XvfbServer> server;
    Display* connection = nullptr;
    std::string name;

    Screen() {
        const char* env = std::getenv("DISPLAY");
        if (env != nullptr && *env != '\0') {
            xh::installQuietErrorHandler();
            name = env;
            connection = XOpenDisplay(env);
            if (connection == nullptr) fail("cannot open display " + name);
        } else {
            try {
                server = std::make_unique<xh::XvfbServer>();
            } catch (const std::exception& e) {
                fail(e.what());
            }
            connection = server->connection();
            name = server->display();
        }
    }
    ~Screen() {
        if (!server && connection != nullptr) XCloseDisplay(connection);
    }
};

// Runs the program, saves the screenshot and prints its path.
void snap(const Options& o) {
    const auto started = std::chrono::steady_clock::now();
    const int waitMs = static_cast<int>(o.seconds * 1000.0);

    Screen screen;
    xh::Environment env{{"DISPLAY", screen.name}};
    if (o.fixedTime) env = xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, *o.fixedTime, env);
    // The program's own output goes to stderr, so that the PNG's path is
    // all snap writes on stdout.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    dup2(2, 1);
    xh::ProgramProcess program(o.command, env);
    dup2(savedStdout, 1);
    close(savedStdout);

    // Look for the window while the program starts; give up early if the
    // program ends first.
    std::optional<Window> window;
    xh::waitFor(
        [&] {
            if (!program.running()) return true;
            window = o.title.empty() ? xh::findWindowByPid(screen.connection, program.pid(), 0)
                                     : xh::findWindowByTitle(screen.connection, o.title, 0);
            return window.has_value();
        },
        waitMs + static_cast<int>(o.windowTimeout * 1000.0), 20);
    if (!window) {
        const auto code = program.waitExit(0);
        if (code) {
            fail(o.command.front() + " ended with exit code " + std::to_string(*code) +
                 " before its window appeared");
        }
        fail("no window of " + o.command.front() + " appeared on " + screen.name);
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    if (elapsed < waitMs) xh::sleepMs(waitMs - static_cast<int>(elapsed));

    const xh::Image shot = xh::screenshot(screen.connection, *window);
    if (shot.empty()) fail("the window of " + o.command.front() + " could not be captured");
    if (!xh::savePng(shot, o.out)) fail("cannot write " + o.out);
    std::printf("%s\n", o.out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        snap(o);
    } catch (const Failure& e) {
        std::fprintf(stderr, "snap: %s\n", e.what());
        return 1;
    }
    return 0;
}

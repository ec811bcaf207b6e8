// The real programs' command line: one table of arguments, each run with
// an X display and without one, giving the exit status, what went to
// stdout and what to stderr, and whether a window opened. The texts the
// programs answer with come before any display is looked for, so they are
// the same either way; a command line that runs opens the window on a
// display and fails with the kit's line without one. Last, each manual
// page lists every option --help names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "close_check.h"
#include "files.h"
#include "xharness.h"

extern char** environ;

namespace {

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"curvelab", CURVELAB_PROGRAM},
    {"cloudsky", CLOUDSKY_PROGRAM},
    {"wavefield", WAVEFIELD_PROGRAM},
};

using support::readFile;

// A finished or still running program, its two streams in files of their own.
struct ProgramRun {
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
    std::optional<int> exitCode;  // 128 + signal for a signal

    ~ProgramRun() {
        if (pid > 0 && !exitCode) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool waitExit(int timeoutMs) {
        return xh::waitFor(
            [&] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid) return false;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            timeoutMs);
    }
    std::string out() const { return readFile(outPath); }
    std::string err() const { return readFile(errPath); }
};

// Starts `path` with `arguments`, on `display` (none: no DISPLAY, and no
// Wayland display either), stdout and stderr into files named after `tag`.
std::unique_ptr<ProgramRun> start(const std::string& path, const std::vector<std::string>& arguments,
                           const std::string& display, const std::string& tag) {
    auto run = std::make_unique<ProgramRun>();
    run->outPath = "options-" + tag + ".out";
    run->errPath = "options-" + tag + ".err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (std::string& s : strings) p.push_back(&s[0]);
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, run->outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, run->errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&run->pid, path.c_str(), &files, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed) run->pid = -1;
    return run;
}

enum class Stream { none, out, err };
enum class Shows { nothing, window };

// `text`: the exact text, or with a leading '^' a pattern the whole text
// must match, in which '*' stands for any run of characters.
struct Case {
    const char* label;
    std::vector<std::string> arguments;
    int exitCode;       // with a display; without one a running program ends with 1
    Stream stream;      // where its text goes
    const char* text;   // that text; $ stands for the program's name
    bool onlyCurvelab = false;  // the kit's parsing is the same in every program
};

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string named(const std::string& text, const std::string& name) { return replaced(text, "$", name); }

const std::string kVersion = NOISE_VERSION;

std::vector<Case> cases() {
    return {
        {"help", {"--help"}, 0, Stream::out, "^Usage: $ [OPTION]...\n*\nExit status:\n*"},
        {"version", {"--version"}, 0, Stream::out, "$ (noise demos) VERSION\n"},
        {"bogus", {"--bogus"}, 2, Stream::err, "$: unrecognized option '--bogus'\nTry '$ --help'.\n"},
        {"operand", {"picture.png"}, 2, Stream::err, "$: unrecognized option 'picture.png'\nTry '$ --help'.\n", true},
        {"help-first", {"--help", "--bogus"}, 0, Stream::out, "^Usage: $ *", true},
        {"bogus-first", {"--bogus", "--version"}, 2, Stream::err,
         "$: unrecognized option '--bogus'\nTry '$ --help'.\n", true},
        {"scale-missing", {"--scale"}, 2, Stream::err,
         "$: option '--scale' requires an argument\nTry '$ --help'.\n", true},
        {"scale-wrong", {"--scale", "huge"}, 2, Stream::err,
         "$: invalid argument 'huge' for '--scale': give a number from 0.5 to 8\nTry '$ --help'.\n", true},
        {"fullscreen-value", {"--fullscreen=yes"}, 2, Stream::err,
         "$: option '--fullscreen' doesn't allow an argument\nTry '$ --help'.\n", true},
        {"plain", {}, 0, Stream::none, ""},
        {"scale", {"--scale", "1"}, 0, Stream::none, "", true},
        {"fullscreen", {"--fullscreen"}, 0, Stream::none, "", true},
    };
}

// Whether all of `text` matches `pattern`, where '*' is any run of characters.
bool globMatches(const char* text, const char* pattern) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') {
        for (const char* rest = text;; ++rest) {
            if (globMatches(rest, pattern + 1)) return true;
            if (*rest == '\0') return false;
        }
    }
    return *text == *pattern && globMatches(text + 1, pattern + 1);
}

bool matches(const std::string& text, const std::string& expected) {
    if (!expected.empty() && expected[0] == '^') return globMatches(text.c_str(), expected.c_str() + 1);
    return text == expected;
}

class Options : public testing::TestWithParam<bool> {};

TEST_P(Options, EachCommandLineGivesItsStatusAndStream) {
    const bool withDisplay = GetParam();
    xh::installQuietErrorHandler();
    std::unique_ptr<xh::XvfbServer> server;
    if (withDisplay) server = std::make_unique<xh::XvfbServer>();
    for (const Case& c : cases()) {
        for (const Program& program : kPrograms) {
            if (c.onlyCurvelab && std::string(program.name) != "curvelab") continue;
            const std::string tag = std::string(program.name) + "-" + c.label + (withDisplay ? "-display" : "-none");
            SCOPED_TRACE(tag);
            std::unique_ptr<ProgramRun> run = start(program.path, c.arguments, withDisplay ? server->display() : "", tag);
            ASSERT_GT(run->pid, 0) << "cannot start " << program.path;
            const bool runs = c.stream == Stream::none;
            if (runs && withDisplay) {
                // It opens its window and goes on.
                EXPECT_TRUE(xh::findWindowByPid(server->connection(), run->pid, 20000)) << "no window";
                EXPECT_FALSE(run->waitExit(300)) << "ended with " << run->exitCode.value_or(-1);
                EXPECT_EQ(run->out(), "");
                EXPECT_EQ(run->err(), "");
                continue;
            }
            ASSERT_TRUE(run->waitExit(20000)) << "still running";
            if (runs) {  // no display: the kit's one line
                EXPECT_EQ(*run->exitCode, 1);
                EXPECT_EQ(run->out(), "");
                const std::string err = run->err();
                EXPECT_TRUE(matches(err, named("^$: cannot open the canvas window: no display*\n", program.name)) &&
                            err.find('\n') == err.size() - 1)
                    << err;
                continue;
            }
            EXPECT_EQ(*run->exitCode, c.exitCode);
            const std::string expected = replaced(named(c.text, program.name), "VERSION", kVersion);
            const std::string& shown = c.stream == Stream::out ? run->out() : run->err();
            const std::string& quiet = c.stream == Stream::out ? run->err() : run->out();
            EXPECT_TRUE(matches(shown, expected)) << "got:\n" << shown << "\nexpected:\n" << expected;
            EXPECT_EQ(quiet, "") << "on the other stream";
            if (withDisplay) {  // and no window came and went meanwhile
                EXPECT_TRUE(xh::clientWindows(server->connection()).empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Display, Options, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& display) {
                             return display.param ? "WithDisplay" : "WithoutDisplay";
                         });

// The manual page of each program names every option its --help names.
TEST(OptionsInTheManual, EveryOptionOfTheHelpIsInTheManualPage) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        std::unique_ptr<ProgramRun> run = start(program.path, {"--help"}, "", std::string(program.name) + "-manual");
        ASSERT_TRUE(run->waitExit(20000));
        const std::string help = run->out();
        std::set<std::string> options;
        // Every "--" followed by lower-case letters.
        for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
            std::size_t end = at + 2;
            while (end < help.size() && help[end] >= 'a' && help[end] <= 'z') ++end;
            if (end > at + 2) options.insert(help.substr(at, end - at));
        }
        EXPECT_EQ(options, (std::set<std::string>{"--fullscreen", "--help", "--scale", "--version"}));
        const std::string page = readFile(std::string(MANUAL_PAGES) + "/" + program.name + ".1");
        ASSERT_FALSE(page.empty()) << "no manual page in " << MANUAL_PAGES;
        for (const std::string& o : options) {
            // roff writes the option's dashes as \- (or \-\-).
            const std::string roff = replaced(o, "-", "\\-");
            EXPECT_NE(page.find(roff), std::string::npos) << o << " is not in the manual page";
        }
    }
}

}  // namespace

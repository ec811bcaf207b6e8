// Tests of the harnesses' process steps (child_process.h) with real
// children, pipes and signals.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

// True when `pid` is reaped: no child of that id is left to wait for.
bool reaped(pid_t pid) {
    errno = 0;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

struct Pipe {
    Pipe() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~Pipe() {
        closeWrite();
        if (fds[0] >= 0) close(fds[0]);
    }
    void closeWrite() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    int read() const { return fds[0]; }
    int write() const { return fds[1]; }
    int fds[2];
};

TEST(SpawnTest, RunsWithExactlyItsEnvironmentItsFolderAndItsStreams) {
    Pipe out;
    ASSERT_GE(out.read(), 0);
    const pid_t pid = xh::spawn(
        {"/bin/sh", "-c", "printf '%s|%s|%s\\n' \"$XH_ONLY\" \"${HOME-unset}\" \"$(pwd)\"; echo on-stderr >&2"},
        {"PATH=/usr/bin:/bin", "XH_ONLY=given"}, {-1, out.write(), out.write()}, SIGKILL, "/");
    out.closeWrite();
    std::string pending;
    EXPECT_EQ(xh::readLine(out.read(), pending, 5000), std::optional<std::string>("given|unset|/"));
    EXPECT_EQ(xh::readLine(out.read(), pending, 5000), std::optional<std::string>("on-stderr"));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpawnTest, AProgramOrFolderThatIsNotThereEndsWith127) {
    const struct {
        std::vector<std::string> argv;
        std::string folder;
    } cases[] = {{{"/nonexistent/xh-no-such-program"}, ""}, {{"/bin/true"}, "/nonexistent/xh-no-such-folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0] + " in " + c.folder);
        const pid_t pid = xh::spawn(c.argv, {}, {-1, -1, -1}, SIGKILL, c.folder);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }
}

// A child that, once it has said "ready", ends on SIGTERM or not; stopped
// with SIGTERM or with no signal at all (it then ends by itself or not).
struct StopCase {
    const char* name;
    const char* script;
    int signalFirst;
};

TEST(StopAndReapTest, EveryChildIsReapedWhetherItEndsOnTheSignalOrMustBeKilled) {
    const StopCase cases[] = {
        {"ends on SIGTERM", "echo ready; exec sleep 60", SIGTERM},
        {"ignores SIGTERM", "trap '' TERM; echo ready; while :; do sleep 1; done", SIGTERM},
        {"ends by itself", "echo ready; exit 0", 0},
        {"never ends by itself", "echo ready; exec sleep 60", 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe out;
        ASSERT_GE(out.read(), 0);
        const pid_t pid = xh::spawn({"/bin/sh", "-c", c.script}, {"PATH=/usr/bin:/bin"}, {-1, out.write(), -1}, SIGKILL);
        out.closeWrite();
        std::string pending;
        ASSERT_EQ(xh::readLine(out.read(), pending, 5000), std::optional<std::string>("ready"));
        xh::stopAndReap(pid, c.signalFirst, 300);
        EXPECT_TRUE(reaped(pid));
    }
}

TEST(ReadLineTest, KeepsWhatComesAfterALineAndSaysWhyNoneCame) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const auto send = [&](const std::string& text) {
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    std::string pending;
    std::string failure;
    send("first\nsecond\n\nthi");
    EXPECT_EQ(xh::readLine(ends[0], pending, 1000), std::optional<std::string>("first"));
    EXPECT_EQ(xh::readLine(ends[0], pending, 1000), std::optional<std::string>("second"));
    EXPECT_EQ(xh::readLine(ends[0], pending, 1000), std::optional<std::string>(""));
    // A line not yet whole: nothing within the time, and the part is kept.
    EXPECT_EQ(xh::readLine(ends[0], pending, 50, &failure), std::nullopt);
    EXPECT_EQ(failure, "no answer");
    send("rd\nla");
    EXPECT_EQ(xh::readLine(ends[0], pending, 1000), std::optional<std::string>("third"));
    // The other end closed before the line was whole.
    close(ends[1]);
    EXPECT_EQ(xh::readLine(ends[0], pending, 1000, &failure), std::nullopt);
    EXPECT_EQ(failure, "ended");
    EXPECT_EQ(pending, "la");
    close(ends[0]);
}

}  // namespace

/*
 * Starts children by fork and exec, ends them by signal and wait, and cuts a descriptor's bytes
 * into lines. Nothing is remembered between calls: the caller keeps the pid from the start to the
 * reap, and hands the same pending text back with the same descriptor. Waits are measured on the
 * steady clock, so setting the system time does not stretch or cut them.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace xh {

namespace {

using Clock = std::chrono::steady_clock;

// Owns an array of C strings built before a fork, so the child only calls
// async-signal-safe functions.
struct CStringArray {
    // The pointers lead into this object's own strings, so storage must stay unchanged once they
    // are taken; a copy of the struct would still point into the original.
    explicit CStringArray(const std::vector<std::string>& items) : storage(items) {
        for (auto& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

int remainingMs(Clock::time_point deadline) {
    // Rounds down to whole milliseconds: with 0.9 ms left the result is 0, and poll then only
    // looks without waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::array<int, 3>& stdio, int parentDeathSignal, const std::string& workingDirectory) {
    if (argv.empty()) throw std::invalid_argument("no program given");
    const CStringArray args(argv);
    const CStringArray envp(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Asked for before the check: a parent gone in between is seen.
        prctl(PR_SET_PDEATHSIG, parentDeathSignal);
        // An orphan has been given another parent and would get no death signal for the one
        // already lost.
        if (getppid() != parent) _exit(127);
        for (int stream = 0; stream < 3; ++stream)
            if (stdio[static_cast<std::size_t>(stream)] >= 0) dup2(stdio[static_cast<std::size_t>(stream)], stream);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
        // The PATH searched is the caller's own, not one given in env. The folder has already
        // changed, so a relative name with a slash is resolved there.
        execvpe(args.pointers[0], args.pointers.data(), envp.pointers.data());
        // Skips the exit handlers and stream buffers copied from the caller, which exit would run
        // and flush a second time.
        _exit(127);
    }
    return pid;
}

void stopAndReap(pid_t pid, int signalFirst, int graceMs) {
    if (pid <= 0) return;
    if (signalFirst != 0) ::kill(pid, signalFirst);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // An error other than an interruption means there is no such child left to wait for.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::string> readLine(int fd, std::string& pending, int timeoutMs, std::string* failure) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the descriptor, so a line already held is returned even with a timeout
        // of 0.
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (failure != nullptr) *failure = "no answer";
            return std::nullopt;
        }
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error counts as the end too; an unfinished line stays in pending.
        if (n <= 0) {
            if (failure != nullptr) *failure = "ended";
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace xh

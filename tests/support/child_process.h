// The low-level steps every process the harnesses start goes through: a
// fork that wires the child's standard streams and ties its life to the
// caller's, a stop that asks first and kills after a grace period, and a
// line read from a pipe or socket against a deadline. The X server, the
// programs (xh::ProgramProcess) and the Wayland harness's pointer helper
// are all started and ended through these.
//
// Each call may be made from any thread; a child belongs to whoever
// started it (one reaper per child).
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace xh {

// Forks and runs `argv` (looked up on PATH when the name has no slash)
// with exactly `env` ("NAME=value" entries) in `workingDirectory` (when not
// empty). Each of the child's standard streams 0, 1 and 2 becomes a copy of
// the descriptor at its place in `stdio`, or stays the caller's where that
// is -1. The child gets `parentDeathSignal` when the thread that started it
// ends. Returns the child's pid; throws std::runtime_error when the fork
// fails. A failed exec or change of folder shows as exit code 127.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::array<int, 3>& stdio, int parentDeathSignal,
            const std::string& workingDirectory = "");

// Sends `signalFirst` to `pid` (none when it is 0), waits up to `graceMs`
// for its end, then kills it with SIGKILL, and reaps it. A no-op for a pid
// of 0 or less.
void stopAndReap(pid_t pid, int signalFirst, int graceMs);

// One line (without its newline) from `fd`, waiting up to `timeoutMs` in
// all; what was read after it is kept in `pending` for the next call.
// Nothing when the other end closed first (`failure` set to "ended") or
// the time ran out ("no answer").
std::optional<std::string> readLine(int fd, std::string& pending, int timeoutMs,
                                    std::string* failure = nullptr);

}  // namespace xh

// The lost display's line and end (see lost_line.h). Depends on POSIX.
#include "lost_line.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kit {
namespace sdl {

void LostLine::prepare(const std::string& line) {
    length_ = std::min(line.size(), sizeof text_);
    std::memcpy(text_, line.data(), length_);
    signal(SIGPIPE, SIG_IGN);
}

void LostLine::end() const {
    const char* data = text_;
    std::size_t left = length_;
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    _exit(1);
}

}  // namespace sdl
}  // namespace kit

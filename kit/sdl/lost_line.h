// The end of the process when its display (the X server or the Wayland
// compositor) is gone: one line on stderr, made while nothing has gone
// wrong yet, then exit code 1 through _exit, so that no exit-time
// destructor runs while other threads still draw.
//
// Thread rules: prepare before the handler that ends through it can run;
// end from any thread, also from inside Xlib's I/O error handler: it only
// copies the line out with write() and calls _exit. Depends on POSIX.
#pragma once

#include <cstddef>
#include <string>

namespace kit {
namespace sdl {

class LostLine {
public:
    // Keeps `line` (its first 512 bytes) for end(), and ignores SIGPIPE:
    // a write to a display that died just before it then fails with EPIPE,
    // and the loss reaches the handler that ends through end(), instead
    // of ending the process by a signal before any handler runs.
    void prepare(const std::string& line);

    // Writes the line on stderr and ends the process with exit code 1.
    [[noreturn]] void end() const;

private:
    char text_[512] = {};
    std::size_t length_ = 0;
};

}  // namespace sdl
}  // namespace kit

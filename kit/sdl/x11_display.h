// The Linux backend's dealings with the X connection itself, below the
// windows: what happens when the X server goes away.
//
// Thread rules: the installer may be called from any thread, any number of
// times; the handler it installs may run on any thread that uses Xlib (the
// window thread's events and painting, the main thread's wake-ups of the
// window thread) and touches nothing but a line prepared beforehand.
#pragma once

#include <string>

namespace kit {
namespace x11 {

// Makes a lost X connection end the process at once: one line on stderr,
// "<program>: the connection to display <display> was lost", then exit
// code 1 through _exit, so that no exit-time destructor runs while other
// threads still draw. Xlib keeps one such handler for the whole process; a
// later call puts it back over whatever SDL may have set meanwhile (the
// line stays the one of the first call).
void endProcessWhenDisplayIsLost(const std::string& programName, const std::string& displayName);

}  // namespace x11
}  // namespace kit

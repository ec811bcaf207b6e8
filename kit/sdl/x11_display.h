// The Linux backend's dealings with the X connection and screen, below the
// windows: what happens when the X server goes away, and which visual the
// windows are made with.
//
// Thread rules: the lost-display installer may be called from any thread,
// any number of times; the handler it installs may run on any thread that
// uses Xlib (the window thread's events and painting, the main thread's
// wake-ups of the window thread) and touches nothing but a line prepared
// beforehand. The visual is learnt before SDL starts its video.
// Depends on Xlib and SDL2.
#pragma once

#include <string>

// Xlib's connection type, as <X11/Xlib.h> declares it.
typedef struct _XDisplay Display;

namespace kit {
namespace x11 {

// Makes a lost X connection end the process at once: one line on stderr,
// "<program>: the connection to display <display> was lost", then exit
// code 1 through _exit, so that no exit-time destructor runs while other
// threads still draw. Xlib keeps one such handler for the whole process; a
// later call puts it back over whatever SDL may have set meanwhile (the
// line stays the one of the first call). The first call also ignores
// SIGPIPE, so that a write to a dead server ends here as well.
void endProcessWhenDisplayIsLost(const std::string& programName, const std::string& displayName);

// The id ("0x21") of the screen's default visual when that visual has a
// colour palette (PseudoColor on an 8-bit screen, say: see
// x11_palette.h), else empty. The kit makes its windows with that visual
// there. SDL would pick a DirectColor or TrueColor one, whose colormap of
// its own nobody installs without a window manager, so that the screen
// would show the pictures through the default colormap, all wrong; with
// the default visual they use the default colormap, the one the screen
// shows with and without a window manager. `display` is any connection to
// the screen.
std::string paletteVisualId(Display* display);

// X reports a request about a window that has just gone (a box closed while
// a request naming it was on its way) as an error, which Xlib's own handler
// would turn into the end of the program. After this call the process goes
// on: silently for a window that is gone, with a line on stderr
// ("<program>: X error ignored: ...") for anything else. Xlib keeps one
// handler for the process; call again over one SDL set meanwhile.
void ignoreRequestErrors(const std::string& programName);

// Before SDL starts its video: the lost-display handler (for `displayName`,
// see above), and the visual SDL is to use on this screen, learnt through a
// connection of the kit's own and handed to SDL as a hint (a visual the
// user chose stays). False when the display cannot be opened.
bool prepareTheScreen(const std::string& programName, const std::string& displayName);

}  // namespace x11
}  // namespace kit

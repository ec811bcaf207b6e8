// The X connection and screen below the windows (see x11_display.h): the
// lost-display handler, the request-error handler and the visual. Depends
// on Xlib and SDL2 (its visual hint).
#include "x11_display.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "lost_line.h"
#include "x11_palette.h"

namespace kit {
namespace x11 {
namespace {

// The line the handler writes; prepared once, before the handler is
// installed.
sdl::LostLine lostLine;
std::atomic<bool> lost{false};

// Xlib's I/O error handler. Its own default calls exit(), which runs the
// exit-time destructors of the kit and the programs while their other
// threads still use them; this one ends the process without them. Should
// another thread lose its connection at the same moment, it waits here for
// the end the first one brings (a handler that returns makes Xlib exit()).
int onConnectionLost(Display*) {
    if (lost.exchange(true, std::memory_order_acq_rel)) {
        for (;;) pause();
    }
    lostLine.end();
}

// The program's name for the error handler's lines, set before it is
// installed.
struct ErrorName {
    std::mutex mutex;
    std::string name;
};

ErrorName& errorName() {
    // Never destroyed: an X error may reach the window thread's handler
    // while exit() runs the destructors of static objects.
    static ErrorName* const theName = new ErrorName;
    return *theName;
}

int noteXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char description[256] = "";
    XGetErrorText(display, error->error_code, description, sizeof description);
    std::string name;
    {
        ErrorName& e = errorName();
        std::lock_guard<std::mutex> guard(e.mutex);
        name = e.name;
    }
    std::fprintf(stderr, "%s: X error ignored: %s (request %d, resource 0x%lx)\n", name.c_str(), description,
                 error->request_code, error->resourceid);
    std::fflush(stderr);
    return 0;
}

}  // namespace

void ignoreRequestErrors(const std::string& programName) {
    {
        ErrorName& e = errorName();
        std::lock_guard<std::mutex> guard(e.mutex);
        e.name = programName;
    }
    XSetErrorHandler(noteXError);
}

bool prepareTheScreen(const std::string& programName, const std::string& displayName) {
    endProcessWhenDisplayIsLost(programName, displayName);
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) return false;
    const std::string paletteVisual = paletteVisualId(probe);
    XCloseDisplay(probe);
    if (!paletteVisual.empty()) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, paletteVisual.c_str());
    return true;
}

void endProcessWhenDisplayIsLost(const std::string& programName, const std::string& displayName) {
    static std::once_flag prepared;
    std::call_once(prepared, [&] {
        // Xlib writes to its socket without asking the system to spare the
        // process a SIGPIPE; with it ignored, Xlib reports a server that
        // died just before a write to the handler.
        lostLine.prepare(programName + ": the connection to display " + displayName + " was lost\n");
    });
    XSetIOErrorHandler(onConnectionLost);
}

std::string paletteVisualId(Display* display) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (!isPaletteVisual(visual->c_class, DefaultDepth(display, screen))) return std::string();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", XVisualIDFromVisual(visual));
    return id;
}

}  // namespace x11
}  // namespace kit

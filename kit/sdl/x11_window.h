// What the kit asks of the window manager, and does itself where there is
// none: where a window's own area (not its frame) is placed, which window
// is in front with the keyboard focus, and minimizing; and the one place
// the backend learns which X connection and X window SDL made a window
// with. Raw Xlib on the connection SDL opened for the window; window thread
// only, like every SDL call. Every function does nothing for a window that
// is not an X11 one.
// Depends on SDL2 and Xlib.
#pragma once

#include <SDL.h>

#include "../window_placement.h"

// Xlib's connection type, as <X11/Xlib.h> declares it.
typedef struct _XDisplay Display;

namespace kit {
namespace x11 {

// The X side of an SDL window: the connection SDL opened for it and its X
// window id (Xlib's Window). Empty (false) for a window that is not an X11
// one.
struct Handle {
    Display* display = nullptr;
    unsigned long window = 0;
    explicit operator bool() const { return display != nullptr && window != 0; }
};

// The window's X connection and X window; empty when the window is null or
// SDL did not make it on X11.
Handle handleOf(SDL_Window* window);

// The window's own area (its client area, without any frame) in root
// coordinates; false when it is not an X11 window or is gone.
bool clientArea(SDL_Window* window, PlaneRect& area);

// Asks that the unmapped window's own area come out at (x, y) once it is
// mapped, whatever frame the window manager puts round it (static window
// gravity, and the window moved there now). Before mapping.
void placeClientArea(SDL_Window* window, int x, int y);

// Brings the window to the front, restores it when minimized, and gives it
// the keyboard focus: through the window manager (_NET_ACTIVE_WINDOW) when
// one runs, else by raising it and focusing it directly.
void activate(SDL_Window* window);

// Minimizes the window (a request to the window manager; without one
// nothing happens).
void minimize(SDL_Window* window);

// True when the window manager keeps the window minimized (WM_STATE is
// IconicState).
bool isMinimized(SDL_Window* window);

// True when the event is an X event saying that the window's WM_STATE
// changed: it was minimized or restored.
bool isStateChange(const SDL_Event& event, SDL_Window* window);

// True when the event is an X FocusIn on the window itself (a window
// manager or a click gave it the keyboard focus).
bool isFocusIn(const SDL_Event& event, SDL_Window* window);

// An X key event as the kit reads it: the X window it went to, its keysym
// without modifiers, and whether it was a press.
struct KeyEvent {
    unsigned long window = 0;
    unsigned long keysym = 0;
    bool down = false;
};

// True, with the key, when the event is an X KeyPress or KeyRelease (SDL
// hands X events over as SDL_SYSWMEVENT once they are enabled).
bool keyEventOf(const SDL_Event& event, KeyEvent& key);

// True when an EWMH window manager manages the window's screen.
bool hasWindowManager(SDL_Window* window);

// Returns once the X server has carried out every request made so far on
// the window's connection, so that every other client sees their effect
// (a flush only sends them: the server may still serve another client's
// later request first).
void finishRequests(SDL_Window* window);

}  // namespace x11
}  // namespace kit

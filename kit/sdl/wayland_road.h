// The Linux backend's two roads to the screen, chosen once as the canvas
// opens: Wayland, when WAYLAND_DISPLAY names a compositor that SDL's
// Wayland driver can use, else X11 as ever. SDL_VIDEODRIVER=wayland or
// SDL_VIDEODRIVER=x11 forces one road (any other driver takes the X11
// road's checks, as before). And what differs on the Wayland road: how a
// lost compositor ends the program, how keys reach the kit's boxes, and
// the buffers of the canvas and the boxes at the output's scale.
//
// Thread rules: chooseRoad is called once, on the main thread, before the
// window thread starts; road() may be read from any thread after it. The
// rest is the window thread's, like every SDL call.
#pragma once

#include <SDL.h>

#include <string>

namespace kit {
namespace sdl {

struct CanvasWindow;

enum class Road { x11, wayland };

// What chooseRoad found.
struct RoadChoice {
    bool ok = false;
    Road road = Road::x11;
    // Why the Wayland road was not taken, when it was tried and not taken
    // ("the compositor offers no seat"); the X11 road's failure line names
    // it too.
    std::string waylandRefused;
    // The display the road leads to: WAYLAND_DISPLAY's or DISPLAY's value.
    std::string display;
};

// Chooses the road from the environment, probing the compositor when
// Wayland is asked for (a seat and a shell to show windows with, since SDL
// crashes on a compositor that offers no seat). On the X11 road it checks
// only that DISPLAY is set: opening it stays the X11 road's own. Not ok,
// with the kit's one-line reason in `error`, when no road can be taken.
RoadChoice chooseRoad(std::string& error);

// The road taken by the last chooseRoad (X11 before any).
Road road();

// The reason to add to the X11 road's failure, " (Wayland was tried too:
// ...)", or empty when Wayland was not tried.
std::string waylandTriedToo();

namespace wayland {

// The hints the Wayland road gives SDL before it starts its video (the X11
// road's framebuffer hint would break SDL's window surface here).
void setHints();

// Prepares the line "<program>: the connection to the Wayland display
// <display> was lost" and ignores SIGPIPE (a write to a dead compositor
// then fails instead of ending the process by a signal).
void prepareLostLine(const std::string& programName, const std::string& displayName);

// SDL tells a lost compositor only as an SDL_QUIT. When the window's
// connection has failed, this writes the prepared line on stderr and ends
// the process with exit code 1 (_exit: no exit-time destructor runs while
// other threads still draw); otherwise it returns.
void endIfConnectionLost(SDL_Window* window);

// Keys on the Wayland road come as SDL's key events, addressed to the
// window that has the keyboard focus (the compositor's word, with none of
// X's lag). A key for one of the kit's boxes, or for the canvas while the
// close question is open, goes to that box; true when a box took it.
bool routeKeyToBoxes(CanvasWindow& w, const SDL_Event& event);

// The canvas on Wayland asks for a buffer at the output's scale
// (SDL_WINDOW_ALLOW_HIGHDPI), so that the kit, not the compositor, scales
// the picture: exact blocks at whole ratios, whatever the compositor's
// filter. Its window is sized in points, its buffer and the painter in
// pixels, and it is painted through a renderer that reaches those pixels
// (SDL's window surface there is in points). On X11 points are pixels and
// these give what the X11 road has always used.
Uint32 canvasWindowFlags();
Uint32 canvasRendererFlags();
// The canvas's size in buffer pixels.
void canvasPixelSize(SDL_Window* window, int& width, int& height);
// A pointer position in window points as the buffer pixel under it (the
// middle of the point's pixels).
void pointToPixel(SDL_Window* window, int& x, int& y);

// The kit's boxes on Wayland have a buffer at the output's scale too
// (SDL_WINDOW_ALLOW_HIGHDPI), so that they are laid out and drawn in its
// pixels, crisp, rather than enlarged by the compositor; 0 on X11, where
// the boxes stay as they have always been.
Uint32 boxWindowFlags();
// How many buffer pixels wide a point of `window` is: the output's scale
// for a window with a buffer at that scale on Wayland, 1 on X11, for a
// window without such a buffer, and for none.
int pixelsPerPoint(SDL_Window* window);

// The X keysym (as dialog_window.h takes them) of an SDL key, 0 for keys
// the boxes do not use.
unsigned long keysymOf(const SDL_Keysym& key);

}  // namespace wayland
}  // namespace sdl
}  // namespace kit

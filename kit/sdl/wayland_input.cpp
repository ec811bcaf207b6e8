// Keys for the kit's boxes on the Wayland road (see wayland_road.h). On
// X11 the boxes read their keys from the X events themselves; here SDL's
// own key events already name the window that has the keyboard focus.
#include <X11/keysym.h>

#include "wayland_road.h"
#include "window.h"

namespace kit {
namespace sdl {
namespace wayland {

unsigned long keysymOf(const SDL_Keysym& key) {
    switch (key.sym) {
        case SDLK_RETURN: return XK_Return;
        case SDLK_KP_ENTER: return XK_KP_Enter;
        case SDLK_ESCAPE: return XK_Escape;
        case SDLK_SPACE: return XK_space;
        case SDLK_TAB: return (key.mod & KMOD_SHIFT) ? XK_ISO_Left_Tab : XK_Tab;
        case SDLK_LEFT: return XK_Left;
        case SDLK_RIGHT: return XK_Right;
        case SDLK_UP: return XK_Up;
        case SDLK_DOWN: return XK_Down;
        default: return 0;
    }
}

bool routeKeyToBoxes(CanvasWindow& w, const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    const bool down = event.type == SDL_KEYDOWN;
    if (down && event.key.repeat) return event.key.windowID != w.id;
    const unsigned long keysym = keysymOf(event.key.keysym);
    if (event.key.windowID == w.id) {
        // Keys typed into the canvas while the question is open are the
        // question's, as on X11; the canvas's own handling still lets a
        // release reach the program.
        if (DialogWindow* question = w.boxes.question())
            w.boxes.handleKeyIn(w.window, question->windowId(), keysym, down);
        return false;
    }
    w.boxes.handleKeyIn(w.window, event.key.windowID, keysym, down);
    return true;
}

}  // namespace wayland
}  // namespace sdl
}  // namespace kit

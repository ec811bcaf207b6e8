// The Linux backend's event translation: SDL's and X's events to the core's
// hooks (pointer, keys, close requests, F12) and to the message boxes, and
// the window thread's mail. Window thread only.
// Depends on SDL2, window.h and x11_window.h.
#include <SDL.h>

#include "../platform.h"
#include "wayland_road.h"
#include "window.h"
#include "x11_window.h"

namespace kit {
namespace sdl {
namespace {

// Windows virtual-key code of an SDL key, or -1 for keys the kit ignores.
int virtualKeyOf(SDL_Keycode key) {
    if (key == SDLK_SPACE) return 0x20;
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return 0x0D;
    if (key == SDLK_ESCAPE) return 0x1B;
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    return -1;
}

// The kit's button mask (bit 0 left, bit 1 right, bit 2 middle) of SDL's.
unsigned kitButtons(Uint32 sdlState) {
    unsigned mask = 0;
    if (sdlState & SDL_BUTTON_LMASK) mask |= 1u;
    if (sdlState & SDL_BUTTON_RMASK) mask |= 2u;
    if (sdlState & SDL_BUTTON_MMASK) mask |= 4u;
    return mask;
}

void handleMail(CanvasWindow& w, Mail mail) {
    switch (mail) {
        case Mail::present:
            present(w);
            break;
        case Mail::title:
            setPendingTitle(w);
            break;
        case Mail::boxes:
            w.boxes.openQueued(w.window);
            break;
        case Mail::raise:
            w.boxes.raiseQuestion(w.window);
            break;
    }
}

}  // namespace

void handleEvent(CanvasWindow& w, const SDL_Event& event) {
    if (road() == Road::wayland) {
        // SDL tells a lost compositor as an SDL_QUIT; the program then ends
        // with the kit's line instead of asking to close.
        if (event.type == SDL_QUIT) wayland::endIfConnectionLost(w.window);
        if (wayland::routeKeyToBoxes(w, event)) return;
    }
    // SDL addresses key events to the window it last saw take the focus,
    // which may lag behind the X focus (a box takes it as it opens): the X
    // events, which come first, tell which window really got a key. The
    // boxes take their keys from them; the canvas takes SDL's key events
    // when the X event was its own.
    if (event.type == SDL_SYSWMEVENT) {
        x11::KeyEvent key;
        if (x11::keyEventOf(event, key)) {
            w.keyWindow = key.window;
            unsigned long target = key.window;
            // Keys typed into the canvas while the question is open are the
            // question's, as on Windows, where the box disables its owner.
            if (target == w.xWindow)
                if (DialogWindow* question = w.boxes.question()) target = question->xWindow();
            if (target != w.xWindow) w.boxes.handleKey(w.window, target, key.keysym, key.down);
        }
        // The window manager minimized or restored the canvas: the program
        // rests meanwhile.
        if (x11::isStateChange(event, w.window)) core::onMinimized(x11::isMinimized(w.window));
        w.pairing.note(event, w.window, w.boxes);
        return;
    }
    if (w.boxes.handleEvent(w.window, event)) return;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (event.motion.windowID == w.id) {
                const PicturePoint at = canvasPointAt(w, event.motion.x, event.motion.y);
                core::onMouse(at.x, at.y, kitButtons(event.motion.state));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.windowID != w.id) break;
            {
                const PicturePoint at = canvasPointAt(w, event.button.x, event.button.y);
                core::onMouse(at.x, at.y, kitButtons(SDL_GetMouseState(nullptr, nullptr)));
            }
            // A click on the canvas brings the open question forward.
            if (event.type == SDL_MOUSEBUTTONDOWN) w.boxes.raiseQuestion(w.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (w.keyWindow != w.xWindow) break;
            // The question has them (above); a release still reaches the
            // program, so that a key held as the question opened does not
            // stay down.
            if (event.type == SDL_KEYDOWN && w.boxes.question()) break;
            // F12 belongs to the kit: it saves the picture and never reaches
            // the program.
            if (event.key.keysym.sym == SDLK_F12) {
                if (event.type == SDL_KEYDOWN && !event.key.repeat) core::onSavePicture();
                break;
            }
            // F11 too: full screen on or off.
            if (event.key.keysym.sym == SDLK_F11) {
                if (event.type == SDL_KEYDOWN && !event.key.repeat) toggleFullScreen(w);
                break;
            }
            const int vk = virtualKeyOf(event.key.keysym.sym);
            if (vk >= 0) core::onKey(vk, event.type == SDL_KEYDOWN);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.windowID != w.id) break;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                core::onCloseRequest();
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                canvasResized(w, event.window.data1, event.window.data2);
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SHOWN) {
                present(w);
            }
            break;
        case SDL_QUIT:
            core::onCloseRequest();
            break;
        default: {
            Mail mail;
            if (mailOf(event, mail)) handleMail(w, mail);
            break;
        }
    }
}

}  // namespace sdl
}  // namespace kit

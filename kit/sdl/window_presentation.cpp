// How the Linux canvas window shows the picture at any size: the fit, the
// pointer's way back to program pixels, resizing and full screen. Window
// thread only.
// Depends on SDL2, canvas_surface.h, window.h and x11_window.h.
#include <SDL.h>

#include <algorithm>
#include <string>

#include "../platform.h"
#include "canvas_surface.h"
#include "wayland_road.h"
#include "window.h"
#include "x11_window.h"

namespace kit {
namespace sdl {

PicturePoint canvasPointAt(const CanvasWindow& w, int x, int y) {
    wayland::pointToPixel(w.window, x, y);
    const CanvasSurface& canvas = canvasSurface();
    const PictureFit fit = fitPicture(canvas.width, canvas.height, w.painter.width(), w.painter.height());
    return pictureAt(fit, canvas.width, canvas.height, x, y);
}

void canvasResized(CanvasWindow& w, int width, int height) {
    if (road() == Road::wayland) wayland::canvasPixelSize(w.window, width, height);
    std::string error;
    if (!w.painter.resize(width, height, error)) {
        core::reportFailure("The window cannot be painted: " + error);
        return;
    }
    present(w);
    if (DialogWindow* question = w.boxes.question()) question->centreOnParent();
}

// Where a window manager runs it is asked for its full-screen state (it
// then hides its frame and panels), as is a Wayland compositor; where none
// does, the kit covers the screen with the window itself and puts it back
// where it was.
void toggleFullScreen(CanvasWindow& w) {
    // On Wayland the compositor always keeps the full-screen state: a
    // client cannot place its window to cover the screen itself.
    if (road() == Road::wayland || x11::hasWindowManager(w.window)) {
        const bool full =
            (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            core::reportFailure(std::string("The window cannot be made full screen: ") + SDL_GetError());
        return;
    }
    if (w.bareFullScreen) {
        w.bareFullScreen = false;
        SDL_SetWindowSize(w.window, w.beforeFullScreen.width, w.beforeFullScreen.height);
        SDL_SetWindowPosition(w.window, w.beforeFullScreen.x, w.beforeFullScreen.y);
        return;
    }
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w.window)), &bounds) != 0) return;
    SDL_GetWindowPosition(w.window, &w.beforeFullScreen.x, &w.beforeFullScreen.y);
    SDL_GetWindowSize(w.window, &w.beforeFullScreen.width, &w.beforeFullScreen.height);
    w.bareFullScreen = true;
    SDL_SetWindowPosition(w.window, bounds.x, bounds.y);
    SDL_SetWindowSize(w.window, bounds.w, bounds.h);
    SDL_RaiseWindow(w.window);
}

}  // namespace sdl
}  // namespace kit

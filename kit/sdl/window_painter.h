// Puts a picture into an SDL window, whatever visual the X server gave it,
// fitted to the window's size (see picture_fit.h). Window thread only.
// Depends on SDL2, Cairo, Xlib and x11_palette.h.
#pragma once

#include <SDL.h>
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

#include "picture_scaler.h"
#include "x11_palette.h"

namespace kit {

class WindowPainter {
public:
    WindowPainter() = default;
    ~WindowPainter();
    WindowPainter(const WindowPainter&) = delete;
    WindowPainter& operator=(const WindowPainter&) = delete;

    // How a true-colour window is painted: through SDL's software renderer
    // and a streaming texture (the canvas), or straight into SDL's window
    // surface (the boxes: a renderer per box would add and remove one of
    // SDL's event watchers each time, which other threads' SDL_PushEvent
    // reads without its lock).
    enum class Path { renderer, windowSurface };

    // Prepares to paint the width x height window: a window with a colour
    // palette (an 8-bit screen) through the screen's default colormap (see
    // x11_palette.h); any other along `path` where SDL can paint the
    // window's pixel format, else straight through Xlib with Cairo. False
    // with a reason when none can.
    bool open(SDL_Window* window, int width, int height, Path path, std::string& error);

    // Shows the picture (xRGB words, `stride` bytes a row) of the window's
    // size in the whole window; false with SDL's or Cairo's reason on
    // failure.
    bool paint(const void* pixels, int stride, std::string& error);

    // Shows a pictureWidth x pictureHeight picture fitted into the window:
    // as it is when it has the window's size, else scaled on a border (see
    // picture_scaler.h); false with a reason on failure. `pixelsRead` is
    // called once, as soon as `pixels` is read for the last time: where the
    // painter has a copy of its own by then (the fitted picture, the
    // renderer's texture), before the window is updated from it, so that
    // whoever guards the pixels can let go of them early.
    bool paintFitted(const void* pixels, int stride, int pictureWidth, int pictureHeight,
                     const std::function<void()>& pixelsRead, std::string& error);

    // The window's client area is now width x height (resized, maximized,
    // full screen): the next paint fills that. False with a reason when
    // the window cannot be painted at that size.
    bool resize(int width, int height, std::string& error);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    // paint, with pixelsRead as paintFitted has it.
    bool paint(const void* pixels, int stride, const std::function<void()>& pixelsRead, std::string& error);
    // paint along the paths that read the pixels until the window has them
    // (the palette, the window surface, Xlib).
    bool paintFrom(const void* pixels, int stride, std::string& error);
    bool openXlib(SDL_Window* window, std::string& error);
    // Paints through Xlib where SDL cannot (for the reason given); false,
    // with both reasons, when Xlib cannot either.
    bool openXlibInstead(SDL_Window* window, const std::string& whySdlCannot, std::string& error);

    SDL_Window* window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool surfacePath_ = false;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    cairo_surface_t* xlibSurface_ = nullptr;
    std::unique_ptr<x11::PalettePainter> palette_;
    PictureScaler scaler_;
};

}  // namespace kit

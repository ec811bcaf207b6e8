// Puts a picture into an SDL window (see window_painter.h): SDL's renderer
// or window surface, else Xlib with Cairo, else the palette painter.
// Window thread only. Depends on SDL2, Xlib, Cairo and x11_palette.h.
#include "window_painter.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

#include <mutex>

#include "canvas_surface.h"
#include "wayland_road.h"
#include "x11_window.h"

namespace kit {

// The texture goes before its renderer: destroying a renderer frees its textures too, and texture_
// would then point at freed memory.
WindowPainter::~WindowPainter() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (xlibSurface_) {
        std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
        cairo_surface_destroy(xlibSurface_);
    }
}

// The path chosen here is remembered by which member is set: palette_, surfacePath_, renderer_
// with texture_, or xlibSurface_. The paint methods and resize go by these members alone. The size
// is stored first because openXlib reads it from width_ and height_.
bool WindowPainter::open(SDL_Window* window, int width, int height, Path path, std::string& error) {
    window_ = window;
    width_ = width;
    height_ = height;
    if (x11::hasColourPalette(window)) {
        auto palette = std::make_unique<x11::PalettePainter>();
        // The painter stays local until it has opened, so a failure leaves palette_ null.
        if (!palette->open(window, width, height, error)) return false;
        palette_ = std::move(palette);
        return true;
    }
    if (path == Path::windowSurface) {
        SDL_Surface* target = SDL_GetWindowSurface(window);
        // The depth test catches what the indexed test lets through: an 8-bit RGB332 surface is
        // not indexed but has too few bits, while 15-bit RGB555 passes.
        if (target && !SDL_ISPIXELFORMAT_INDEXED(target->format->format) && target->format->BitsPerPixel >= 15) {
            surfacePath_ = true;
            return true;
        }
        return openXlibInstead(window, target ? "the window has a colour palette" : SDL_GetError(), error);
    }
    renderer_ = SDL_CreateRenderer(window, -1, sdl::wayland::canvasRendererFlags());
    if (renderer_) {
        // SDL's RGB888 is a 32-bit xRGB word, the layout of the pictures, so rows need no
        // conversion. Streaming access is what lets paintFitted lock the texture and draw into it.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_) return true;
        error = std::string("the window cannot be painted: ") + SDL_GetError();
        // The renderer is dropped so that paint does not take its path without a texture. Xlib is
        // tried only when there is no renderer at all, not when the texture fails.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        return false;
    }
    return openXlibInstead(window, SDL_GetError(), error);
}

bool WindowPainter::openXlibInstead(SDL_Window* window, const std::string& whySdlCannot, std::string& error) {
    if (openXlib(window, error)) return true;
    // `error` holds Xlib's reason at this point and is read before it is overwritten, so the
    // message names SDL's reason first and Xlib's after the semicolon.
    error = "the window cannot be painted: " + whySdlCannot + "; " + error;
    return false;
}

bool WindowPainter::openXlib(SDL_Window* window, std::string& error) {
    const x11::Handle h = x11::handleOf(window);
    if (!h) {
        error = "the window is not an X window";
        return false;
    }
    Display* display = h.display;
    const ::Window xwindow = h.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) {
        error = "the window's visual is unknown";
        return false;
    }
    // Cairo shares its colours out of the screen's default colormap; the
    // window must use that one for them to show as meant.
    if (attributes.visual == DefaultVisualOfScreen(attributes.screen) &&
        attributes.colormap != DefaultColormapOfScreen(attributes.screen)) {
        // Done only for the default visual: X refuses a colormap made for another visual than the
        // window's.
        XSetWindowColormap(display, xwindow, DefaultColormapOfScreen(attributes.screen));
    }
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    xlibSurface_ = cairo_xlib_surface_create(display, xwindow, attributes.visual, width_, height_);
    // Cairo returns an error surface rather than null, so the status has to be asked, and even a
    // failed surface must be destroyed.
    if (cairo_surface_status(xlibSurface_) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(xlibSurface_));
        cairo_surface_destroy(xlibSurface_);
        xlibSurface_ = nullptr;
        return false;
    }
    return true;
}

bool WindowPainter::resize(int width, int height, std::string& error) {
    // Refused before anything changes, so the painter keeps its former size and can go on painting
    // at it.
    if (width <= 0 || height <= 0) {
        error = "the window has no area";
        return false;
    }
    if (width == width_ && height == height_) return true;
    width_ = width;
    height_ = height;
    if (palette_) {
        // A painter for the new size; the old one frees its cells first.
        palette_.reset();
        auto palette = std::make_unique<x11::PalettePainter>();
        if (!palette->open(window_, width, height, error)) return false;
        palette_ = std::move(palette);
        return true;
    }
    if (renderer_) {
        if (texture_) SDL_DestroyTexture(texture_);
        // A failure leaves texture_ null, which paint checks for and reports.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture_) {
            error = std::string("the window cannot be painted: ") + SDL_GetError();
            return false;
        }
        return true;
    }
    if (xlibSurface_) {
        std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
        // Cairo does not notice that an X window was resized; without this call it would go on
        // clipping to the old size.
        cairo_xlib_surface_set_size(xlibSurface_, width, height);
    }
    // SDL makes the window surface afresh for the new size itself.
    return true;
}

// Three ways lead to the window: a picture of its size goes to paint unscaled, a renderer gets the
// scaled picture straight in its texture, and the rest goes through the scaler's own buffer. Each
// way calls pixelsRead exactly once, on failure too, so a caller's guard on the pixels is released
// in any case.
bool WindowPainter::paintFitted(const void* pixels, int stride, int pictureWidth, int pictureHeight,
                                const std::function<void()>& pixelsRead, std::string& error) {
    if (pictureWidth == width_ && pictureHeight == height_) return paint(pixels, stride, pixelsRead, error);
    // Through a renderer the fitted picture is drawn straight into the
    // texture the window is shown from.
    void* texturePixels = nullptr;
    int texturePitch = 0;
    // When the lock fails, nothing has been read yet, and the picture takes the way through the
    // scaler's buffer below.
    if (renderer_ && texture_ && SDL_LockTexture(texture_, nullptr, &texturePixels, &texturePitch) == 0) {
        const bool composed = scaler_.composeInto(texturePixels, texturePitch, pixels, stride, pictureWidth,
                                                  pictureHeight, width_, height_);
        // Unlocking hands the written pixels to the renderer, so it must precede SDL_RenderCopy;
        // it is also due when composing failed.
        SDL_UnlockTexture(texture_);
        pixelsRead();
        if (!composed) {
            error = "the picture cannot be scaled to the window's size";
            return false;
        }
        if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_RenderPresent(renderer_);
        return true;
    }
    const void* fitted = scaler_.compose(pixels, stride, pictureWidth, pictureHeight, width_, height_);
    pixelsRead();
    if (!fitted) {
        error = "the picture cannot be scaled to the window's size";
        return false;
    }
    // The caller's pixels were already released above, so paint gets an empty callback; passing
    // pixelsRead on would call it twice.
    return paint(fitted, scaler_.stride(), [] {}, error);
}

bool WindowPainter::paint(const void* pixels, int stride, std::string& error) {
    return paint(pixels, stride, [] {}, error);
}

bool WindowPainter::paint(const void* pixels, int stride, const std::function<void()>& pixelsRead,
                          std::string& error) {
    if (renderer_) {
        if (!texture_) {
            pixelsRead();
            error = "the window has no texture to paint";
            return false;
        }
        // The texture takes a copy: the window is updated from it.
        const bool updated = SDL_UpdateTexture(texture_, nullptr, pixels, stride) == 0;
        // Called before the result is looked at, so that a failed update releases the pixels as
        // well.
        pixelsRead();
        if (!updated || SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_RenderPresent(renderer_);
        return true;
    }
    // These paths keep no copy, so the pixels are held until the window has been painted.
    const bool painted = paintFrom(pixels, stride, error);
    pixelsRead();
    return painted;
}

bool WindowPainter::paintFrom(const void* pixels, int stride, std::string& error) {
    if (palette_) return palette_->paint(pixels, stride, error);
    if (surfacePath_) {
        // Fetched at each paint and not kept, because SDL frees the window surface when the
        // window's size changes.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        // SDL_ConvertPixels writes width_ x height_ pixels without knowing the target's size; a
        // smaller surface would be written past its end.
        if (target && (target->w < width_ || target->h < height_)) {
            error = "the window's surface is smaller than the picture";
            return false;
        }
        if (!target || SDL_ConvertPixels(width_, height_, SDL_PIXELFORMAT_RGB888, pixels, stride,
                                         target->format->format, target->pixels, target->pitch) != 0 ||
            SDL_UpdateWindowSurface(window_) != 0) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }
    if (!xlibSurface_) {
        error = "the window has no painter";
        return false;
    }
    // Held until the function returns, so that it also covers the destroying and flushing below.
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    // Cairo only reads the picture; the cast serves its C interface.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(const_cast<void*>(pixels)), CAIRO_FORMAT_RGB24, width_, height_, stride);
    cairo_t* cr = cairo_create(xlibSurface_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // `picture` borrows the caller's pixels and must be gone before returning, since the caller
    // may release them right after. The status was taken earlier because it is read from `cr`.
    cairo_surface_destroy(picture);
    cairo_surface_flush(xlibSurface_);
    // Sends the drawing now; it could otherwise wait in Xlib's output buffer until some later
    // request.
    XFlush(cairo_xlib_surface_get_display(xlibSurface_));
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace kit

// A message box as a window of the kit's own (see dialog_window.h): an SDL
// window drawn with the layout of dialog.h, typed and placed through Xlib.
// Window thread only. Depends on SDL2, Xlib, Cairo and window_placement.h.
#include "dialog_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>
#include <memory>

#include "canvas_surface.h"
#include "../window_placement.h"
#include "wayland_road.h"
#include "x11_window.h"

namespace kit {

Point DialogWindow::placement() const {
    // Centred on the canvas's own area, or on the screen without one.
    ScreenArea area{};
    SDL_Rect bounds;
    const int displayIndex = parent_ ? SDL_GetWindowDisplayIndex(parent_) : 0;
    if (SDL_GetDisplayBounds(std::max(0, displayIndex), &bounds) == 0) {
        area.bounds = {bounds.x, bounds.y, bounds.w, bounds.h};
        area.usable = area.bounds;
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, displayIndex), &usable) == 0)
        area.usable = {usable.x, usable.y, usable.w, usable.h};
    PlaneRect over = area.bounds;
    if (parent_ && !x11::clientArea(parent_, over)) {
        SDL_GetWindowPosition(parent_, &over.x, &over.y);
        SDL_GetWindowSize(parent_, &over.width, &over.height);
    }
    return centredOn(over, pointWidth_, pointHeight_, area.usable);
}

void DialogWindow::centreOnParent() {
    if (!shown_ || !parent_) return;
    const Point at = placement();
    // The same request as before mapping: with static gravity the box's
    // own area goes there, whatever frame it has.
    x11::placeClientArea(window_, at.x, at.y);
}

bool DialogWindow::open(SDL_Window* parent, const std::string& caption, const std::string& text,
                        bool withCancel, double scale, std::string& error) {
    if (shown_) close();
    if (!window_) parent_ = parent;
    // On Wayland the box has a buffer at the output's scale: laid out in
    // its pixels, at the desktop's scale times the output's. The output's
    // scale is the box's own once its window exists, the canvas's before.
    const bool onWayland = sdl::road() == sdl::Road::wayland;
    int perPoint = onWayland ? sdl::wayland::pixelsPerPoint(window_ ? window_ : parent) : 1;
    layOutFor(text, withCancel, scale, perPoint);
    pressed_ = dialog::Button::none;
    focused_ = dialog::Button::ok;
    spaceHeld_ = false;
    const Point at = placement();

    if (!window_) {
        window_ = SDL_CreateWindow(caption.c_str(), at.x, at.y, pointWidth_, pointHeight_,
                                   SDL_WINDOW_HIDDEN | sdl::wayland::boxWindowFlags());
        if (!window_) {
            error = std::string("the message box cannot be opened: ") + SDL_GetError();
            return false;
        }
        id_ = SDL_GetWindowID(window_);
        if (parent) SDL_SetWindowModalFor(window_, parent);  // WM_TRANSIENT_FOR
        // SDL gives a new window the largest scale among the outputs; when
        // that is not the canvas's, the box is laid out again for its own.
        if (onWayland && sdl::wayland::pixelsPerPoint(window_) != perPoint) {
            perPoint = sdl::wayland::pixelsPerPoint(window_);
            layOutFor(text, withCancel, scale, perPoint);
            SDL_SetWindowSize(window_, pointWidth_, pointHeight_);
        }
    } else {
        // The hidden window again: size first (SDL then makes its window
        // surface afresh for the new size); the place follows.
        SDL_SetWindowTitle(window_, caption.c_str());
        SDL_SetWindowSize(window_, pointWidth_, pointHeight_);
    }
    // The box's own area goes where centring puts it, not its frame.
    x11::placeClientArea(window_, at.x, at.y);
    if (onWayland) {
        // Through a renderer: SDL's window surface on Wayland is in points.
        // One renderer for the window's life, its texture sized afresh.
        if (!painter_) {
            auto painter = std::make_unique<WindowPainter>();
            if (!painter->open(window_, pixelWidth_, pixelHeight_, WindowPainter::Path::renderer, error))
                return false;
            painter_ = std::move(painter);
        } else if (!painter_->resize(pixelWidth_, pixelHeight_, error)) {
            return false;
        }
    } else {
        // A painter for this size; the previous one goes before it.
        painter_.reset();
        auto painter = std::make_unique<WindowPainter>();
        if (!painter->open(window_, pixelWidth_, pixelHeight_, WindowPainter::Path::windowSurface, error))
            return false;
        painter_ = std::move(painter);
    }
    markDialogType();
    SDL_ShowWindow(window_);  // returns once the window is mapped
    // On Wayland a box is made modal for the canvas only once both are
    // shown (SDL refuses it for a hidden window), and again at each showing.
    if (parent && onWayland) SDL_SetWindowModalFor(window_, parent);
    shown_ = true;
    paint();
    raise();
    return true;
}

void DialogWindow::layOutFor(const std::string& text, bool withCancel, double scale, int pixelsPerPoint) {
    {
        std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
        layout_ = dialog::layOut(text, withCancel, scale * pixelsPerPoint);
    }
    // The window is a whole number of points; a layout whose size is not a
    // whole number of them gets the rest of the last point as background
    // on the right and at the bottom.
    pointWidth_ = (layout_.width + pixelsPerPoint - 1) / pixelsPerPoint;
    pointHeight_ = (layout_.height + pixelsPerPoint - 1) / pixelsPerPoint;
    pixelWidth_ = pointWidth_ * pixelsPerPoint;
    pixelHeight_ = pointHeight_ * pixelsPerPoint;
}

void DialogWindow::close() {
    if (!shown_) return;
    shown_ = false;
    pressed_ = dialog::Button::none;
    SDL_HideWindow(window_);  // returns once the window is unmapped
}

DialogWindow::~DialogWindow() {
    painter_.reset();  // before the window it paints
    if (window_) SDL_DestroyWindow(window_);
}

void DialogWindow::markDialogType() {
    const x11::Handle h = x11::handleOf(window_);
    if (!h) return;
    Display* display = h.display;
    const ::Window xwindow = h.window;
    xWindow_ = xwindow;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, xwindow, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialogType), 1);
    XFlush(display);
}

void DialogWindow::raise() { x11::activate(window_); }

void DialogWindow::paint() {
    if (!painter_) return;
    cairo_surface_t* picture;
    const unsigned char* pixels;
    int stride;
    {
        std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
        picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelWidth_, pixelHeight_);
        cairo_t* cr = cairo_create(picture);
        dialog::draw(cr, layout_, focused_, pressed_);
        cairo_destroy(cr);
        cairo_surface_flush(picture);
        pixels = cairo_image_surface_get_data(picture);
        stride = cairo_image_surface_get_stride(picture);
    }
    std::string error;
    painter_->paint(pixels, stride, error);
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_surface_destroy(picture);
}

bool DialogWindow::owns(const SDL_Event& event) const {
    if (!shown_) return false;
    switch (event.type) {
        case SDL_WINDOWEVENT: return event.window.windowID == id_;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return event.button.windowID == id_;
        case SDL_MOUSEMOTION: return event.motion.windowID == id_;
        default: return false;
    }
}

DialogOutcome DialogWindow::handleKey(unsigned long keysym, bool down) {
    if (keysym == XK_space) {
        // Pushed in while held, pressed on release, as a Windows button.
        if (down && !spaceHeld_) {
            spaceHeld_ = true;
            pressed_ = focused_;
            paint();
        } else if (!down && spaceHeld_) {
            spaceHeld_ = false;
            pressed_ = dialog::Button::none;
            return outcomeOf(focused_);
        }
        return DialogOutcome::open;
    }
    if (!down) return DialogOutcome::open;
    switch (keysym) {
        case XK_Return:
        case XK_KP_Enter: return outcomeOf(focused_);
        case XK_Escape: return dismissed();
        case XK_Tab:
        case XK_ISO_Left_Tab:
        case XK_Left:
        case XK_Right:
        case XK_Up:
        case XK_Down: {
            const dialog::Button next = dialog::nextFocus(layout_, focused_);
            if (next != focused_) {
                focused_ = next;
                // Space held on the old button is let go without pressing it.
                spaceHeld_ = false;
                pressed_ = dialog::Button::none;
                paint();
            }
            return DialogOutcome::open;
        }
        default: return DialogOutcome::open;
    }
}

dialog::Button DialogWindow::buttonUnder(int x, int y) const {
    // SDL gives the pointer in window points; the layout is in pixels.
    sdl::wayland::pointToPixel(window_, x, y);
    return dialog::buttonAt(layout_, x, y);
}

DialogOutcome DialogWindow::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) return dismissed();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
                paint();
            return DialogOutcome::open;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                pressed_ = buttonUnder(event.button.x, event.button.y);
                // A button pressed with the mouse takes the focus.
                if (pressed_ != dialog::Button::none) {
                    focused_ = pressed_;
                    paint();
                }
            }
            return DialogOutcome::open;
        case SDL_MOUSEBUTTONUP: {
            if (event.button.button != SDL_BUTTON_LEFT) return DialogOutcome::open;
            // A click counts where it was both pressed and released.
            const dialog::Button released = buttonUnder(event.button.x, event.button.y);
            const dialog::Button pressed = pressed_;
            pressed_ = dialog::Button::none;
            if (pressed != dialog::Button::none && released == pressed)
                return released == dialog::Button::ok ? DialogOutcome::ok : DialogOutcome::cancel;
            if (pressed != dialog::Button::none) paint();
            return DialogOutcome::open;
        }
        default: return DialogOutcome::open;
    }
}

}  // namespace kit

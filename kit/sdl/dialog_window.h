// A message box as a window of the kit's own (an SDL window beside the
// canvas, drawn with Cairo). Window thread only, like every SDL call.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "dialog.h"
#include "window_painter.h"

namespace kit {

enum class DialogOutcome { open, ok, cancel };

class DialogWindow {
public:
    DialogWindow() = default;
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Shows the box titled `caption` over `parent` (may be null: then it is
    // centred on the screen), transient for it, typed as a dialog, mapped
    // and holding the keyboard focus. The first call makes the box's
    // window; a call after close() shows that same window again, sized,
    // placed and painted for the new text (a window made and destroyed per
    // box would leave a little of Xlib's and SDL's memory behind each
    // time). The parent stays the one of the first call. False with a
    // reason in `error` when the box cannot be shown; isOpen() is false then.
    bool open(SDL_Window* parent, const std::string& caption, const std::string& text, bool withCancel,
              std::string& error);

    // Hides the box (unmapped, so nothing on the display shows or finds
    // it); open() can show it again.
    void close();

    bool isOpen() const { return shown_; }
    Uint32 windowId() const { return id_; }

    // Takes a window or mouse event meant for this box (see owns) and says
    // whether it was answered: OK is ok; Cancel or the window's own close
    // button is cancel (ok for a box with OK alone).
    DialogOutcome handle(const SDL_Event& event);

    // Takes a key pressed in the box, as its X keysym: Enter is ok, Escape
    // is cancel (ok for a box with OK alone). Keys come from the X events
    // themselves: SDL addresses its key events to the window it last saw
    // take the focus, which lags behind a box that takes it as it opens.
    DialogOutcome handleKey(unsigned long keysym);

    // True when the window or mouse event is addressed to this box while it
    // is open.
    bool owns(const SDL_Event& event) const;

    // The box's X window.
    unsigned long xWindow() const { return xWindow_; }

    // Brings the box to the front and gives it the keyboard focus.
    void raise();

    // Repaints the box.
    void paint();

private:
    void markDialogType();
    DialogOutcome dismissed() const { return layout_.hasCancel ? DialogOutcome::cancel : DialogOutcome::ok; }

    SDL_Window* window_ = nullptr;
    bool shown_ = false;
    std::unique_ptr<WindowPainter> painter_;
    Uint32 id_ = 0;
    unsigned long xWindow_ = 0;
    dialog::Layout layout_;
    dialog::Button pressed_ = dialog::Button::none;
};

}  // namespace kit

// A message box as a window of the kit's own (an SDL window beside the
// canvas, drawn with Cairo). Window thread only, like every SDL call.
// Depends on SDL2, dialog.h and window_painter.h.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "dialog.h"
#include "window_painter.h"
#include "../window_placement.h"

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
    // time). The parent stays the one of the first call. The box is laid
    // out and drawn at `scale` (the desktop's; see dialog.h); on Wayland
    // at that times the output's scale, in a buffer at the output's scale,
    // so that it is as crisp as on X11. False with a
    // reason in `error` when the box cannot be shown; isOpen() is false then.
    bool open(SDL_Window* parent, const std::string& caption, const std::string& text, bool withCancel,
              double scale, std::string& error);

    // Moves the open box back to the centre of its parent's own area (the
    // parent was resized, maximized or made full screen).
    void centreOnParent();

    // Hides the box (unmapped, so nothing on the display shows or finds
    // it); open() can show it again.
    void close();

    bool isOpen() const { return shown_; }
    Uint32 windowId() const { return id_; }

    // Takes a window or mouse event meant for this box (see owns) and says
    // whether it was answered: OK is ok; Cancel or the window's own close
    // button is cancel (ok for a box with OK alone).
    DialogOutcome handle(const SDL_Event& event);

    // Takes a key pressed (`down`) or released in the box, as its X keysym,
    // the way a Windows message box does: Tab, Shift+Tab and the arrow keys
    // move the focus between OK and Cancel (with two buttons every move
    // reaches the other one); Enter presses the
    // focused button; Space pushes it in and its release presses it; Escape
    // is cancel (ok for a box with OK alone). The focus starts on OK. Keys
    // come from the X events themselves: SDL addresses its key events to the
    // window it last saw take the focus, which lags behind a box that takes
    // it as it opens.
    DialogOutcome handleKey(unsigned long keysym, bool down);

    // True when the window or mouse event is addressed to this box while it
    // is open.
    bool owns(const SDL_Event& event) const;

    // The box's X window.
    unsigned long xWindow() const { return xWindow_; }

    // Brings the box to the front, restored if it was minimized, and gives
    // it the keyboard focus.
    void raise();

    // The SDL window of the box (null before the first open).
    SDL_Window* sdlWindow() const { return window_; }

    // Repaints the box.
    void paint();

private:
    void markDialogType();
    // Lays the box out at `scale` times `pixelsPerPoint`, and sizes its
    // window (in points) and its buffer (in pixels) to hold that layout.
    void layOutFor(const std::string& text, bool withCancel, double scale, int pixelsPerPoint);
    // The button under the pointer at (x, y) in window points.
    dialog::Button buttonUnder(int x, int y) const;
    // Where the box's own area goes: centred on the parent's, or on the
    // screen without one, inside the usable area.
    Point placement() const;
    DialogOutcome dismissed() const { return layout_.hasCancel ? DialogOutcome::cancel : DialogOutcome::ok; }
    static DialogOutcome outcomeOf(dialog::Button button) {
        return button == dialog::Button::ok ? DialogOutcome::ok : DialogOutcome::cancel;
    }

    SDL_Window* window_ = nullptr;
    SDL_Window* parent_ = nullptr;
    bool shown_ = false;
    std::unique_ptr<WindowPainter> painter_;
    Uint32 id_ = 0;
    unsigned long xWindow_ = 0;
    dialog::Layout layout_;
    int pointWidth_ = 0;   // the window's size in points
    int pointHeight_ = 0;
    int pixelWidth_ = 0;   // its buffer's, in pixels: the layout's, or up to a point more
    int pixelHeight_ = 0;
    dialog::Button pressed_ = dialog::Button::none;
    dialog::Button focused_ = dialog::Button::ok;
    bool spaceHeld_ = false;  // Space went down in the box and is not up yet
};

}  // namespace kit

// The Linux backend's canvas window as its window thread holds it, and the
// two things the thread does with it besides the event loop of window.cpp:
// showing the display buffer and taking one event (input.cpp).
//
// Thread rules: the window thread's own; touched by no other thread.
// Depends on SDL2, window_painter.h, message_box.h, question_pairing.h.
#pragma once

#include <SDL.h>

#include "../picture_fit.h"
#include "message_box.h"
#include "question_pairing.h"
#include "window_painter.h"
#include "../window_placement.h"

namespace kit {
namespace sdl {

struct CanvasWindow {
    SDL_Window* window = nullptr;
    WindowPainter painter;
    Uint32 id = 0;
    unsigned long xWindow = 0;    // the canvas's X window
    unsigned long keyWindow = 0;  // the X window that got the latest key event
    MessageBoxes boxes;
    QuestionPairing pairing;
    // Full screen without a window manager: the kit's own, and the place
    // and size the window came from.
    bool bareFullScreen = false;
    PlaneRect beforeFullScreen;
};

// Shows the display buffer in the window.
void present(CanvasWindow& w);

// Sets the title waiting for the window thread (Mail::title).
void setPendingTitle(CanvasWindow& w);

// Takes one SDL event: input for the core, the boxes' events, mail.
void handleEvent(CanvasWindow& w, const SDL_Event& event);

// How the window presents the picture (window_presentation.cpp):

// The program pixel under a point of the canvas window, which shows the
// picture fitted to its size (see picture_fit.h).
PicturePoint canvasPointAt(const CanvasWindow& w, int x, int y);

// The canvas's client area is now width x height: the picture is fitted to
// it, and an open question goes back to the canvas's centre.
void canvasResized(CanvasWindow& w, int width, int height);

// F11: full screen on or off.
void toggleFullScreen(CanvasWindow& w);

}  // namespace sdl
}  // namespace kit

// Keeping the close question with its canvas under window managers: while
// the question is open, the canvas and the box are one unit, as a Windows
// message box and the owner it disables. The focus given to the canvas (a
// click on it, say) goes on to the box, and minimizing or restoring either
// one does the same to the other, whatever the window manager does with
// transient windows of its own accord.
//
// Thread rules: the window thread's own, like every SDL call. Depends on
// SDL2, message_box.h and x11_window.h.
#pragma once

#include <SDL.h>

#include <chrono>

#include "message_box.h"

namespace kit {
namespace sdl {

class QuestionPairing {
public:
    // Notes an X event (SDL_SYSWMEVENT) that moved the focus to the canvas
    // or minimized or restored the canvas or its question.
    void note(const SDL_Event& event, SDL_Window* canvas, MessageBoxes& boxes);

    // Once the window manager has settled: the window whose minimized state
    // changed last shows what the user did, and the other one follows it,
    // minimized or restored; a canvas that took the focus while the box is
    // shown hands it on to the box. Called at each refresh tick.
    void follow(SDL_Window* canvas, MessageBoxes& boxes);

private:
    using Clock = std::chrono::steady_clock;
    // The window (canvas or question) whose minimized state changed last,
    // whether the canvas took the focus since, and when the latest of
    // these came.
    SDL_Window* stateChanged_ = nullptr;
    bool canvasFocused_ = false;
    Clock::time_point changedAt_;
};

}  // namespace sdl
}  // namespace kit

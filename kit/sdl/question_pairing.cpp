// The close question kept with its canvas (see question_pairing.h).
// Window thread only. Depends on x11_window.h.
#include "question_pairing.h"

#include "x11_window.h"

namespace kit {
namespace sdl {
namespace {

// How long the window manager must leave the canvas and its question alone
// before the kit makes them follow each other: a manager that minimizes or
// restores both, or moves the focus as it does, does so step by step, and
// the state read in the middle would mislead.
constexpr auto kPairSettle = std::chrono::milliseconds(50);

}  // namespace

void QuestionPairing::note(const SDL_Event& event, SDL_Window* canvas, MessageBoxes& boxes) {
    DialogWindow* question = boxes.question();
    if (!question) return;
    bool noted = x11::isFocusIn(event, canvas);
    if (noted) canvasFocused_ = true;
    for (SDL_Window* window : {canvas, question->sdlWindow()})
        if (x11::isStateChange(event, window)) {
            stateChanged_ = window;
            noted = true;
        }
    if (noted) changedAt_ = Clock::now();
}

void QuestionPairing::follow(SDL_Window* canvas, MessageBoxes& boxes) {
    if ((!stateChanged_ && !canvasFocused_) || Clock::now() - changedAt_ < kPairSettle) return;
    SDL_Window* changed = stateChanged_;
    const bool canvasFocused = canvasFocused_;
    stateChanged_ = nullptr;
    canvasFocused_ = false;
    DialogWindow* question = boxes.question();
    if (!question) return;
    SDL_Window* box = question->sdlWindow();
    if (changed == canvas || changed == box) {
        SDL_Window* other = changed == canvas ? box : canvas;
        if (x11::isMinimized(changed)) {
            if (!x11::isMinimized(other)) x11::minimize(other);
            return;
        }
        if (x11::isMinimized(other)) {
            boxes.raiseQuestion(canvas);
            return;
        }
    }
    // A manager that minimizes the box alone hands the focus on to the
    // canvas: that is no reason to bring the box back.
    if (canvasFocused && !x11::isMinimized(box)) question->raise();
}

}  // namespace sdl
}  // namespace kit

// The Linux backend's message boxes: the queue other threads put them in,
// and their life on the window thread (opened, answered, hidden and kept
// for the next box). The boxes themselves are windows of the kit's own
// (dialog_window.h).
//
// Thread rules: queueBox may be called from any thread; MessageBoxes is the
// window thread's own. Depends on SDL2, dialog_window.h, mailbox.h and the
// core's hooks (platform.h).
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_window.h"
#include "mailbox.h"

namespace kit {
namespace sdl {

enum class BoxKind { question, notice, fatal };

struct BoxRequest {
    BoxKind kind;
    std::string caption;
    std::string text;
    std::shared_ptr<Report> answered;  // fatal boxes only
};

// Queues the box and asks the window thread to open it.
void queueBox(BoxRequest request);

// The boxes open over the canvas, on the window thread.
class MessageBoxes {
public:
    // Opens the boxes queued so far over `canvas`. A box that cannot be
    // shown is told on stderr and counts as answered (a question with
    // Cancel).
    void openQueued(SDL_Window* canvas);

    // The open close question, or null.
    DialogWindow* question();

    // Brings the canvas and its question to the front, both restored if
    // minimized, the question over the canvas with the keyboard focus.
    void raiseQuestion(SDL_Window* canvas);

    // Gives a window or mouse event to the box it is addressed to; true
    // when one took it.
    bool handleEvent(SDL_Window* canvas, const SDL_Event& event);

    // A key pressed (`down`) or released in the X window `target`: for a
    // box, perhaps its answer.
    void handleKey(SDL_Window* canvas, unsigned long target, unsigned long keysym, bool down);
    // The same for a key in the box whose SDL window id is `windowId` (the
    // Wayland road, where boxes have no X window).
    void handleKeyIn(SDL_Window* canvas, Uint32 windowId, unsigned long keysym, bool down);

private:
    struct OpenBox {
        std::unique_ptr<DialogWindow> window;
        BoxKind kind;
        std::shared_ptr<Report> answered;
    };

    // Closes the i-th box with its answer.
    void finish(SDL_Window* canvas, std::size_t i, DialogOutcome outcome);

    std::vector<OpenBox> open_;
    // Boxes answered and hidden, kept for the next ones to show again.
    std::vector<std::unique_ptr<DialogWindow>> hidden_;
};

}  // namespace sdl
}  // namespace kit

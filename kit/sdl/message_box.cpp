// The Linux backend's message boxes (see message_box.h) and the platform
// calls that show them: the fatal error box (also without a canvas), the
// failure notices and the close question.
//
// Thread rules: the platform calls come from any thread and hand the boxes
// to the window thread; only a fatal box without a canvas runs SDL on the
// calling thread. Depends on SDL2, dialog_window.h, mailbox.h,
// x11_display.h and x11_window.h.
#include "message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "../platform.h"
#include "x11_display.h"
#include "x11_scale.h"
#include "x11_window.h"

namespace kit {
namespace sdl {
namespace {

// The boxes asked for and not yet opened by the window thread.
struct BoxQueue {
    std::mutex mutex;
    std::deque<BoxRequest> queued;
};

BoxQueue& boxQueue() {
    // Never destroyed: a failure may be reported, and the window thread
    // open its box, while exit() runs the destructors of static objects.
    static BoxQueue* const theQueue = new BoxQueue;
    return *theQueue;
}

// A fatal error box when there is no canvas and so no window thread: SDL
// is started on the calling thread just for the box.
void showBoxWithoutCanvas(const std::string& caption, const std::string& text) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string name = core::programName();
    const char* display = std::getenv("DISPLAY");
    if (!x11::prepareTheScreen(name, display ? display : "")) return;
    // Before SDL starts too: SDL keeps the handler it finds and puts it back
    // as it shuts down, just before closing its second connection, which
    // may then still learn that its last wake-up went to the box's window,
    // gone by then (Xlib's own handler would print that and exit()).
    x11::ignoreRequestErrors(name);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    x11::ignoreRequestErrors(name);  // again, over the one SDL set meanwhile
    x11::endProcessWhenDisplayIsLost(name, display ? display : "");
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    {
        std::string error;
        DialogWindow box;
        box.open(nullptr, caption, text, false, x11::desktopScale(), error);
        SDL_Event event;
        while (box.isOpen() && SDL_WaitEvent(&event)) {
            if (event.type == SDL_QUIT) break;
            // The box is the only window: every key is its own.
            if (event.type == SDL_SYSWMEVENT) {
                x11::KeyEvent key;
                if (x11::keyEventOf(event, key) && box.handleKey(key.keysym, key.down) != DialogOutcome::open) break;
                continue;
            }
            if (box.owns(event) && box.handle(event) != DialogOutcome::open) break;
        }
    }
    SDL_Quit();
}

}  // namespace

void queueBox(BoxRequest request) {
    {
        BoxQueue& q = boxQueue();
        std::lock_guard<std::mutex> guard(q.mutex);
        q.queued.push_back(std::move(request));
    }
    post(Mail::boxes);
}

void MessageBoxes::openQueued(SDL_Window* canvas) {
    std::deque<BoxRequest> requests;
    {
        BoxQueue& q = boxQueue();
        std::lock_guard<std::mutex> guard(q.mutex);
        requests.swap(q.queued);
    }
    for (BoxRequest& request : requests) {
        std::string error;
        std::unique_ptr<DialogWindow> box;
        if (hidden_.empty()) {
            box = std::make_unique<DialogWindow>();
        } else {
            box = std::move(hidden_.back());
            hidden_.pop_back();
        }
        if (!box->open(canvas, request.caption, request.text, request.kind == BoxKind::question,
                       x11::desktopScale(), error)) {
            std::fprintf(stderr, "%s: %s (%s)\n", request.caption.c_str(), request.text.c_str(), error.c_str());
            std::fflush(stderr);
            hidden_.push_back(std::move(box));
            if (request.kind == BoxKind::question) core::onCloseAnswer(false);
            if (request.answered) request.answered->report();
            continue;
        }
        open_.push_back(OpenBox{std::move(box), request.kind, request.answered});
        // A question asked while the canvas is minimized brings it back.
        if (request.kind == BoxKind::question && x11::isMinimized(canvas)) raiseQuestion(canvas);
    }
}

DialogWindow* MessageBoxes::question() {
    for (OpenBox& box : open_)
        if (box.kind == BoxKind::question) return box.window.get();
    return nullptr;
}

void MessageBoxes::raiseQuestion(SDL_Window* canvas) {
    DialogWindow* box = question();
    if (!box) return;
    x11::activate(canvas);
    box->raise();
}

void MessageBoxes::finish(SDL_Window* canvas, std::size_t i, DialogOutcome outcome) {
    OpenBox answered = std::move(open_[i]);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    // The box goes before the answer takes effect; its window waits,
    // hidden, for the next box.
    answered.window->close();
    hidden_.push_back(std::move(answered.window));
    // The keyboard goes back to the canvas (without a window manager it
    // would go nowhere), or to the box still open on top.
    if (open_.empty()) {
        SDL_RaiseWindow(canvas);
        SDL_SetWindowInputFocus(canvas);
    } else {
        open_.back().window->raise();
    }
    if (answered.kind == BoxKind::question) core::onCloseAnswer(outcome == DialogOutcome::ok);
    if (answered.answered) answered.answered->report();
}

bool MessageBoxes::handleEvent(SDL_Window* canvas, const SDL_Event& event) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (!open_[i].window->owns(event)) continue;
        const DialogOutcome outcome = open_[i].window->handle(event);
        if (outcome != DialogOutcome::open) finish(canvas, i, outcome);
        return true;
    }
    return false;
}

void MessageBoxes::handleKey(SDL_Window* canvas, unsigned long target, unsigned long keysym, bool down) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (open_[i].window->xWindow() != target) continue;
        const DialogOutcome outcome = open_[i].window->handleKey(keysym, down);
        if (outcome != DialogOutcome::open) finish(canvas, i, outcome);
        return;
    }
}

void MessageBoxes::handleKeyIn(SDL_Window* canvas, Uint32 windowId, unsigned long keysym, bool down) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (open_[i].window->windowId() != windowId) continue;
        const DialogOutcome outcome = open_[i].window->handleKey(keysym, down);
        if (outcome != DialogOutcome::open) finish(canvas, i, outcome);
        return;
    }
}

}  // namespace sdl

namespace platform {

void showError(const std::string& caption, const std::string& text) {
    if (!std::getenv("DISPLAY")) return;
    if (!sdl::mailboxOpen()) {
        sdl::showBoxWithoutCanvas(caption, text);
        return;
    }
    // The window thread cannot wait for a box it has to drive itself.
    if (sdl::onWindowThread()) return;
    auto answered = std::make_shared<sdl::Report>();
    sdl::queueBox(sdl::BoxRequest{sdl::BoxKind::fatal, caption, text, answered});
    answered->wait();
}

void notifyError(const std::string& caption, const std::string& text) {
    if (sdl::mailboxOpen()) sdl::queueBox(sdl::BoxRequest{sdl::BoxKind::notice, caption, text, nullptr});
}

void askToClose(const std::string& caption, const std::string& text) {
    sdl::queueBox(sdl::BoxRequest{sdl::BoxKind::question, caption, text, nullptr});
}

void raiseCloseQuestion() { sdl::post(sdl::Mail::raise); }

}  // namespace platform
}  // namespace kit

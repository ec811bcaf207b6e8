// The kit's Linux backend: SDL2 owns the canvas window, its thread, the
// input and the kit's message boxes (windows of the kit's own, see
// dialog_window.h); drawing.cpp draws on the Cairo surface and
// window_painter.h puts the picture into the window; x11_window.h holds
// what is asked of the window manager (placement, front and focus,
// minimizing).
//
// Every SDL video and event call stays on the window thread. Other threads
// talk to it only through SDL_PushEvent (which is thread-safe): a "present"
// event shows the display buffer, a "title" event sets the title, a "boxes"
// event opens the message boxes queued for it, a "raise" event brings the
// canvas and its close question to the front.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform.h"
#include "../thread_sleep.h"
#include "canvas_surface.h"
#include "dialog_window.h"
#include "picture_saver.h"
#include "window_painter.h"
#include "window_position.h"
#include "x11_display.h"
#include "x11_window.h"

struct KitWindowHandle {
    int unused;
};

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);

KitWindowHandle theWindow{};

enum UserCode { kPresent = 1, kTitle = 2, kBoxes = 3, kRaise = 4 };

// A one-time report from the window thread to a thread that waits for it:
// that the window is open (an empty text) or why not, or that a fatal
// error box was answered.
struct Report {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string text;

    void report(const std::string& what = std::string()) {
        std::lock_guard<std::mutex> guard(mutex);
        text = what;
        done = true;
        changed.notify_all();
    }

    std::string wait() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return done; });
        return text;
    }
};

enum class BoxKind { question, notice, fatal };

struct BoxRequest {
    BoxKind kind;
    std::string caption;
    std::string text;
    std::shared_ptr<Report> answered;  // fatal boxes only
};

// Shared between the window thread and the others.
struct Shared {
    std::atomic<Uint32> userEvent{0};  // nonzero once the window thread runs
    std::atomic<bool> presentPending{false};

    // Title hand-over to the window thread.
    std::mutex titleMutex;
    std::condition_variable titleSet;
    std::string pendingTitle;
    std::uint64_t titleRequests = 0;
    std::uint64_t titlesDone = 0;

    // Message boxes waiting for the window thread to open them.
    std::mutex boxMutex;
    std::deque<BoxRequest> boxRequests;

    std::thread::id windowThread;
};
Shared shared;

void pushUserEvent(UserCode code) {
    SDL_Event event;
    SDL_zero(event);
    event.type = shared.userEvent.load();
    event.user.code = code;
    SDL_PushEvent(&event);
}

// An open box and what its answer means.
struct OpenBox {
    std::unique_ptr<DialogWindow> window;
    BoxKind kind;
    std::shared_ptr<Report> answered;
};

// The window thread's own state; touched by no other thread.
struct WindowState {
    SDL_Window* window = nullptr;
    WindowPainter painter;
    Uint32 id = 0;
    unsigned long xWindow = 0;    // the canvas's X window
    unsigned long keyWindow = 0;  // the X window that got the latest key event
    std::vector<OpenBox> boxes;
    // Boxes answered and hidden, kept for the next ones to show again.
    std::vector<std::unique_ptr<DialogWindow>> hiddenBoxes;
    // The window (canvas or question) whose minimized state changed last,
    // whether the canvas took the focus since, and when the latest of
    // these came: followed once the window manager has settled.
    SDL_Window* stateChanged = nullptr;
    bool canvasFocused = false;
    Clock::time_point pairChangedAt;
};

// How long the window manager must leave the canvas and its question alone
// before the kit makes them follow each other: a manager that minimizes or
// restores both, or moves the focus as it does, does so step by step, and
// the state read in the middle would mislead.
constexpr auto kPairSettle = std::chrono::milliseconds(50);

// Shows the display buffer in the window.
void present(WindowState& w) {
    shared.presentPending.store(false);
    sdl::CanvasSurface& canvas = sdl::canvasSurface();
    std::string error;
    bool painted;
    {
        std::lock_guard<std::mutex> guard(canvas.displayMutex);
        painted = w.painter.paint(canvas.display.data(), canvas.width * 4, error);
    }
    if (!painted) core::reportFailure("The window cannot be painted: " + error);
}

// Windows virtual-key code of an SDL key, or -1 for keys the kit ignores.
int virtualKeyOf(SDL_Keycode key) {
    if (key == SDLK_SPACE) return 0x20;
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return 0x0D;
    if (key == SDLK_ESCAPE) return 0x1B;
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    return -1;
}

// The kit's button mask (bit 0 left, bit 1 right, bit 2 middle) of SDL's.
unsigned kitButtons(Uint32 sdlState) {
    unsigned mask = 0;
    if (sdlState & SDL_BUTTON_LMASK) mask |= 1u;
    if (sdlState & SDL_BUTTON_RMASK) mask |= 2u;
    if (sdlState & SDL_BUTTON_MMASK) mask |= 4u;
    return mask;
}

// F12: the display buffer, as the window shows it, into a fresh PNG file,
// written by the saving thread while the window goes on.
void savePictureOfCanvas() {
    sdl::CanvasSurface& canvas = sdl::canvasSurface();
    std::vector<std::uint32_t> copy(canvas.display.size());
    {
        std::lock_guard<std::mutex> guard(canvas.displayMutex);
        std::memcpy(copy.data(), canvas.display.data(), copy.size() * sizeof copy[0]);
    }
    savePictureSoon(std::move(copy), canvas.width, canvas.height, platform::programName());
}

// The open close question, or null.
DialogWindow* openQuestion(WindowState& w) {
    for (OpenBox& box : w.boxes)
        if (box.kind == BoxKind::question) return box.window.get();
    return nullptr;
}

// Brings the canvas and its question to the front, both restored if
// minimized, the question over the canvas with the keyboard focus.
void raiseQuestion(WindowState& w) {
    DialogWindow* question = openQuestion(w);
    if (!question) return;
    x11::activate(w.window);
    question->raise();
}

// While the question is open, the canvas and the box are one unit, as a
// Windows message box and the owner it disables: the focus given to the
// canvas (a click on it, say) goes on to the box, and minimizing or
// restoring either one does the same to the other, whatever the window
// manager does with transient windows of its own accord. Here the events
// are noted; followPairState acts on them.
void keepQuestionWithCanvas(WindowState& w, const SDL_Event& event) {
    DialogWindow* question = openQuestion(w);
    if (!question) return;
    bool noted = x11::isFocusIn(event, w.window);
    if (noted) w.canvasFocused = true;
    for (SDL_Window* window : {w.window, question->sdlWindow()})
        if (x11::isStateChange(event, window)) {
            w.stateChanged = window;
            noted = true;
        }
    if (noted) w.pairChangedAt = Clock::now();
}

// Once the window manager has settled: the window whose minimized state
// changed last shows what the user did, and the other one follows it,
// minimized or restored; a canvas that took the focus while the box is
// shown hands it on to the box.
void followPairState(WindowState& w) {
    if ((!w.stateChanged && !w.canvasFocused) || Clock::now() - w.pairChangedAt < kPairSettle) return;
    SDL_Window* changed = w.stateChanged;
    const bool canvasFocused = w.canvasFocused;
    w.stateChanged = nullptr;
    w.canvasFocused = false;
    DialogWindow* question = openQuestion(w);
    if (!question) return;
    SDL_Window* box = question->sdlWindow();
    if (changed == w.window || changed == box) {
        SDL_Window* other = changed == w.window ? box : w.window;
        if (x11::isMinimized(changed)) {
            if (!x11::isMinimized(other)) x11::minimize(other);
            return;
        }
        if (x11::isMinimized(other)) {
            raiseQuestion(w);
            return;
        }
    }
    // A manager that minimizes the box alone hands the focus on to the
    // canvas: that is no reason to bring the box back.
    if (canvasFocused && !x11::isMinimized(box)) question->raise();
}

void openQueuedBoxes(WindowState& w) {
    std::deque<BoxRequest> requests;
    {
        std::lock_guard<std::mutex> guard(shared.boxMutex);
        requests.swap(shared.boxRequests);
    }
    for (BoxRequest& request : requests) {
        std::string error;
        std::unique_ptr<DialogWindow> box;
        if (w.hiddenBoxes.empty()) {
            box = std::make_unique<DialogWindow>();
        } else {
            box = std::move(w.hiddenBoxes.back());
            w.hiddenBoxes.pop_back();
        }
        if (!box->open(w.window, request.caption, request.text, request.kind == BoxKind::question, error)) {
            std::fprintf(stderr, "%s: %s (%s)\n", request.caption.c_str(), request.text.c_str(), error.c_str());
            std::fflush(stderr);
            w.hiddenBoxes.push_back(std::move(box));
            if (request.kind == BoxKind::question) core::onCloseAnswer(false);
            if (request.answered) request.answered->report();
            continue;
        }
        w.boxes.push_back(OpenBox{std::move(box), request.kind, request.answered});
        // A question asked while the canvas is minimized brings it back.
        if (request.kind == BoxKind::question && x11::isMinimized(w.window)) raiseQuestion(w);
    }
}

// Closes the i-th box with its answer.
void finishBox(WindowState& w, std::size_t i, DialogOutcome outcome) {
    OpenBox answered = std::move(w.boxes[i]);
    w.boxes.erase(w.boxes.begin() + static_cast<std::ptrdiff_t>(i));
    // The box goes before the answer takes effect; its window waits,
    // hidden, for the next box.
    answered.window->close();
    w.hiddenBoxes.push_back(std::move(answered.window));
    // The keyboard goes back to the canvas (without a window manager it
    // would go nowhere), or to the box still open on top.
    if (w.boxes.empty()) {
        SDL_RaiseWindow(w.window);
        SDL_SetWindowInputFocus(w.window);
    } else {
        w.boxes.back().window->raise();
    }
    if (answered.kind == BoxKind::question) core::onCloseAnswer(outcome == DialogOutcome::ok);
    if (answered.answered) answered.answered->report();
}

// Gives a window or mouse event to the box it is addressed to; true when
// one took it.
bool handleBoxEvent(WindowState& w, const SDL_Event& event) {
    for (std::size_t i = 0; i < w.boxes.size(); ++i) {
        if (!w.boxes[i].window->owns(event)) continue;
        const DialogOutcome outcome = w.boxes[i].window->handle(event);
        if (outcome != DialogOutcome::open) finishBox(w, i, outcome);
        return true;
    }
    return false;
}

// A key pressed (`down`) or released in the X window `target`: for a box,
// perhaps its answer.
void handleBoxKey(WindowState& w, unsigned long target, unsigned long keysym, bool down) {
    for (std::size_t i = 0; i < w.boxes.size(); ++i) {
        if (w.boxes[i].window->xWindow() != target) continue;
        const DialogOutcome outcome = w.boxes[i].window->handleKey(keysym, down);
        if (outcome != DialogOutcome::open) finishBox(w, i, outcome);
        return;
    }
}

// The keysym of an X key event, without modifiers.
unsigned long keysymOf(const XEvent& x) {
    XKeyEvent key = x.xkey;
    return XLookupKeysym(&key, 0);
}

void handleEvent(WindowState& w, const SDL_Event& event) {
    // SDL addresses key events to the window it last saw take the focus,
    // which may lag behind the X focus (a box takes it as it opens): the X
    // events, which come first, tell which window really got a key. The
    // boxes take their keys from them; the canvas takes SDL's key events
    // when the X event was its own.
    if (event.type == SDL_SYSWMEVENT) {
        const XEvent& x = event.syswm.msg->msg.x11.event;
        if (x.type == KeyPress || x.type == KeyRelease) {
            w.keyWindow = x.xkey.window;
            unsigned long target = x.xkey.window;
            // Keys typed into the canvas while the question is open are the
            // question's, as on Windows, where the box disables its owner.
            if (target == w.xWindow)
                if (DialogWindow* question = openQuestion(w)) target = question->xWindow();
            if (target != w.xWindow) handleBoxKey(w, target, keysymOf(x), x.type == KeyPress);
        }
        keepQuestionWithCanvas(w, event);
        return;
    }
    if (handleBoxEvent(w, event)) return;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (event.motion.windowID == w.id)
                core::onMouse(event.motion.x, event.motion.y, kitButtons(event.motion.state));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.windowID != w.id) break;
            core::onMouse(event.button.x, event.button.y, kitButtons(SDL_GetMouseState(nullptr, nullptr)));
            // A click on the canvas brings the open question forward.
            if (event.type == SDL_MOUSEBUTTONDOWN) raiseQuestion(w);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (w.keyWindow != w.xWindow) break;
            // The question has them (above); a release still reaches the
            // program, so that a key held as the question opened does not
            // stay down.
            if (event.type == SDL_KEYDOWN && openQuestion(w)) break;
            // F12 belongs to the kit: it saves the picture and never reaches
            // the program.
            if (event.key.keysym.sym == SDLK_F12) {
                if (event.type == SDL_KEYDOWN && !event.key.repeat) savePictureOfCanvas();
                break;
            }
            const int vk = virtualKeyOf(event.key.keysym.sym);
            if (vk >= 0) core::onKey(vk, event.type == SDL_KEYDOWN);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.windowID != w.id) break;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                core::onCloseRequest();
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SHOWN) {
                present(w);
            }
            break;
        case SDL_QUIT:
            core::onCloseRequest();
            break;
        default:
            if (event.type == shared.userEvent.load()) {
                if (event.user.code == kPresent) {
                    present(w);
                } else if (event.user.code == kTitle) {
                    std::lock_guard<std::mutex> guard(shared.titleMutex);
                    SDL_SetWindowTitle(w.window, shared.pendingTitle.c_str());
                    // Set means on the server: whoever reads the title once
                    // SetWindowTextA returns reads the new one.
                    x11::finishRequests(w.window);
                    shared.titlesDone = shared.titleRequests;
                    shared.titleSet.notify_all();
                } else if (event.user.code == kBoxes) {
                    openQueuedBoxes(w);
                } else if (event.user.code == kRaise) {
                    raiseQuestion(w);
                }
            }
            break;
    }
}

// The canvas's place: centred on the display when asked, but with its
// top-left corner never off the usable area.
Point canvasPosition(int width, int height, bool centered) {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &bounds);
    SDL_Rect usable = bounds;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
    const PlaneRect usableArea{usable.x, usable.y, usable.w, usable.h};
    if (!centered) return Point{usable.x, usable.y};
    return centredOn(PlaneRect{bounds.x, bounds.y, bounds.w, bounds.h}, width, height, usableArea);
}

// X reports a request about a window that has just gone (a box closed while
// a request naming it was on its way) as an error, which Xlib's own handler
// would turn into the end of the program. The kit goes on: silently for a
// window that is gone, with a line on stderr for anything else.
int noteXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char description[256] = "";
    XGetErrorText(display, error->error_code, description, sizeof description);
    std::fprintf(stderr, "%s: X error ignored: %s (request %d, resource 0x%lx)\n", platform::programName().c_str(),
                 description, error->request_code, error->resourceid);
    std::fflush(stderr);
    return 0;
}

// A lost X connection ends the process with the kit's line (see
// x11_display.h).
void watchTheDisplay() {
    const char* display = std::getenv("DISPLAY");
    x11::endProcessWhenDisplayIsLost(platform::programName(), display ? display : "");
}

// Before SDL starts its video: the lost-display handler, and the visual
// SDL is to use on this screen, learnt through a connection of the kit's
// own. False when the display cannot be opened.
bool prepareTheScreen() {
    watchTheDisplay();
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) return false;
    const std::string paletteVisual = x11::paletteVisualId(probe);
    XCloseDisplay(probe);
    // A visual the user chose (the variable set) stays.
    if (!paletteVisual.empty()) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, paletteVisual.c_str());
    return true;
}

// Opens the canvas window and what paints it; a reason on failure.
std::string openCanvasWindow(WindowState& w, int width, int height, bool centered, const std::string& title) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL could not start its video: ") + SDL_GetError();
    XSetErrorHandler(noteXError);
    const Point at = canvasPosition(width, height, centered);
    w.window = SDL_CreateWindow(title.c_str(), at.x, at.y, width, height, SDL_WINDOW_SHOWN);
    if (!w.window) return std::string("SDL could not create the window: ") + SDL_GetError();
    watchTheDisplay();  // again, over any handler SDL set meanwhile
    w.id = SDL_GetWindowID(w.window);
    if (const x11::Handle h = x11::handleOf(w.window)) w.xWindow = h.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    std::string error;
    if (!w.painter.open(w.window, width, height, WindowPainter::Path::renderer, error)) return error;
    return std::string();
}

// The window thread: opens the window, reports back, then runs the event
// loop with a refresh tick every 10 ms. It never returns; the process ends
// through endProgram.
void windowThreadMain(int width, int height, bool centered, std::string title, Report* opened) {
    WindowState w;
    const std::string error = openCanvasWindow(w, width, height, centered, title);
    if (!error.empty()) {
        opened->report(error);
        return;
    }
    shared.userEvent.store(SDL_RegisterEvents(1));
    present(w);
    opened->report();

    auto nextTick = Clock::now() + kTick;
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextTick) {
            core::onTick();
            followPairState(w);
            nextTick += kTick;
            // After a stall, tick again 10 ms from now instead of catching up.
            if (nextTick <= now) nextTick = now + kTick;
            continue;
        }
        // Rounded up: a timeout truncated to 0 would spin until the tick.
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(nextTick - now).count();
        const int timeoutMs = static_cast<int>((wait + 999) / 1000);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, std::max(1, timeoutMs))) {
            handleEvent(w, event);
            while (SDL_PollEvent(&event)) handleEvent(w, event);
        }
    }
}

bool windowThreadRuns() { return shared.userEvent.load() != 0; }

void queueBox(BoxRequest request) {
    {
        std::lock_guard<std::mutex> guard(shared.boxMutex);
        shared.boxRequests.push_back(std::move(request));
    }
    pushUserEvent(kBoxes);
}

void printToStderr(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// A fatal error box when there is no canvas and so no window thread: SDL
// is started on the calling thread just for the box.
void showBoxWithoutCanvas(const std::string& caption, const std::string& text) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!prepareTheScreen()) return;
    // Before SDL starts too: SDL keeps the handler it finds and puts it back
    // as it shuts down, just before closing its second connection, which
    // may then still learn that its last wake-up went to the box's window,
    // gone by then (Xlib's own handler would print that and exit()).
    XSetErrorHandler(noteXError);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    XSetErrorHandler(noteXError);  // again, over the one SDL set meanwhile
    watchTheDisplay();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    {
        std::string error;
        DialogWindow box;
        box.open(nullptr, caption, text, false, error);
        SDL_Event event;
        while (box.isOpen() && SDL_WaitEvent(&event)) {
            if (event.type == SDL_QUIT) break;
            // The box is the only window: every key is its own.
            if (event.type == SDL_SYSWMEVENT) {
                const XEvent& x = event.syswm.msg->msg.x11.event;
                if ((x.type == KeyPress || x.type == KeyRelease) &&
                    box.handleKey(keysymOf(x), x.type == KeyPress) != DialogOutcome::open)
                    break;
                continue;
            }
            if (box.owns(event) && box.handle(event) != DialogOutcome::open) break;
        }
    }
    SDL_Quit();
}

}  // namespace

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "no display (DISPLAY is not set); run it on an X server, for example under xvfb-run";
        return false;
    }
    // SDL would only say that x11 is not available; name the display.
    if (!prepareTheScreen()) {
        error = std::string("cannot open display ") + display;
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click that gives the window the focus is a click like any other
    // (SDL would drop one that comes within 10 ms of the focus).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A drag past the window's edge is not captured: the pointer position
    // stays the last one the window saw, clamped to its edges.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");

    if (!sdl::createCanvasSurface(width, height, error)) return false;

    Report opened;
    std::thread thread(windowThreadMain, width, height, centered, title, &opened);
    shared.windowThread = thread.get_id();
    error = opened.wait();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    // The window thread runs until the process ends.
    thread.detach();
    return true;
}

HWND windowHandle() { return &theWindow; }

void setTitle(const std::string& utf8Title) {
    std::unique_lock<std::mutex> guard(shared.titleMutex);
    shared.pendingTitle = utf8Title;
    const std::uint64_t request = ++shared.titleRequests;
    if (std::this_thread::get_id() == shared.windowThread) return;  // never wait on ourselves
    guard.unlock();
    pushUserEvent(kTitle);
    guard.lock();
    if (!shared.titleSet.wait_for(guard, std::chrono::seconds(5),
                                  [&] { return shared.titlesDone >= request; }))
        core::reportFailure("The window title cannot be set.");
}

void wakeWindow() {
    if (!windowThreadRuns()) return;
    if (shared.presentPending.exchange(true)) return;  // one is already on its way
    pushUserEvent(kPresent);
}

void showError(const std::string& caption, const std::string& text) {
    printToStderr(caption, text);
    if (!std::getenv("DISPLAY")) return;
    if (!windowThreadRuns()) {
        showBoxWithoutCanvas(caption, text);
        return;
    }
    // The window thread cannot wait for a box it has to drive itself.
    if (std::this_thread::get_id() == shared.windowThread) return;
    auto answered = std::make_shared<Report>();
    queueBox(BoxRequest{BoxKind::fatal, caption, text, answered});
    answered->wait();
}

void notifyError(const std::string& caption, const std::string& text) {
    printToStderr(caption, text);
    if (windowThreadRuns()) queueBox(BoxRequest{BoxKind::notice, caption, text, nullptr});
}

void askToClose(const std::string& caption, const std::string& text) {
    queueBox(BoxRequest{BoxKind::question, caption, text, nullptr});
}

void raiseCloseQuestion() { pushUserEvent(kRaise); }

void endProgram(int exitCode) {
    // The pictures already asked for are written first, not cut short.
    finishPictures(std::chrono::seconds(10));
    _exit(exitCode);
}

void sleepFor(double milliseconds) { sleepThisThread(milliseconds); }

void yieldPoint() {}

std::string programPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "program";
    return std::string(path, static_cast<std::size_t>(n));
}

std::string programName() {
    const std::string path = programPath();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
}  // namespace kit

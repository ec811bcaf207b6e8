// The Linux backend's canvas window: SDL2 on Wayland or X11 (the road
// chosen once, wayland_road.h) opens it on a window
// thread of its own, which runs the event loop with the core's 10 ms
// refresh tick and shows the display buffer (window_painter.h) when asked.
// Other threads reach the thread through the mailbox (mailbox.h): a
// present, a new title, the boxes, a raise. When main returns, exit()
// stops the thread before the libraries' own destructors end SDL and Xlib.
// Depends on SDL2, window_painter.h, mailbox.h, x11_display.h, x11_scale.h,
// x11_window.h, window_icon.h and window_placement.h.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "../platform.h"
#include "../program_identity.h"
#include "../thread_sleep.h"
#include "canvas_surface.h"
#include "mailbox.h"
#include "wayland_road.h"
#include "window.h"
#include "../window_placement.h"
#include "window_icon.h"
#include "x11_display.h"
#include "x11_scale.h"
#include "x11_window.h"

namespace kit {
namespace sdl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);

std::atomic<bool> presentPending{false};

// The title's hand-over to the window thread.
struct TitleHandOver {
    std::mutex mutex;
    std::condition_variable set;
    std::string pending;
    std::uint64_t requests = 0;
    std::uint64_t done = 0;
};

TitleHandOver& titleHandOver() {
    // Never destroyed: the window thread may set a title, and another
    // thread wait for it, while exit() runs the destructors of static
    // objects.
    static TitleHandOver* const theHandOver = new TitleHandOver;
    return *theHandOver;
}

// How the end of the process stops the window thread: exit() runs the
// libraries' destructors after the program's own exit-time work, and
// Xlib's frees the locks that every Xlib call takes, also those of SDL's
// event loop on the window thread. So the exit-time work of the kit asks
// the window thread to stop (stopWindowThreadAtExit), and the thread stops
// at its next turn of the loop, calls neither SDL nor Xlib again and waits
// there for the process to end.
struct WindowStop {
    std::atomic<bool> asked{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
};

WindowStop& windowStop() {
    // Never destroyed: both sides use it while exit() runs.
    static WindowStop* const theStop = new WindowStop;
    return *theStop;
}

// How long the end of the process waits for the window thread to stop.
constexpr auto kStopWait = std::chrono::seconds(2);

// The window thread's end: says that it stopped, then waits for the end
// of the process without another SDL or Xlib call.
[[noreturn]] void stopHere() {
    WindowStop& s = windowStop();
    std::unique_lock<std::mutex> guard(s.mutex);
    s.stopped = true;
    s.changed.notify_all();
    for (;;) s.changed.wait(guard);
}

// Registered with atexit once the window runs, so that it runs before the
// libraries' destructors. Returns once the window thread has stopped, or
// after kStopWait if it does not (a display that no longer answers).
void stopWindowThreadAtExit() {
    if (onWindowThread()) return;  // an exit() of the window thread's own
    WindowStop& s = windowStop();
    s.asked.store(true);
    post(Mail::present);  // wakes the thread from its wait for events
    std::unique_lock<std::mutex> guard(s.mutex);
    s.changed.wait_for(guard, kStopWait, [&] { return s.stopped; });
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

std::string displayName() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Opens the canvas window and what paints it; a reason on failure.
std::string openCanvasWindow(CanvasWindow& w, int width, int height, bool centered, const std::string& title) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL could not start its video: ") + SDL_GetError();
    const bool onX11 = road() == Road::x11;
    if (onX11) x11::ignoreRequestErrors(core::programName());
    // The window has the picture's size at the desktop's scale, and can be
    // resized, maximized and made full screen; the picture keeps its size.
    const WindowSize size = scaledWindowSize(width, height, x11::desktopScale());
    const Point at = canvasPosition(size.width, size.height, centered);
    w.window = SDL_CreateWindow(title.c_str(), at.x, at.y, size.width, size.height,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | wayland::canvasWindowFlags());
    if (!w.window) return std::string("SDL could not create the window: ") + SDL_GetError();
    setWindowIcon(w.window);
    // Again, over any handler SDL set meanwhile.
    if (onX11) x11::endProcessWhenDisplayIsLost(core::programName(), displayName());
    w.id = SDL_GetWindowID(w.window);
    if (const x11::Handle h = x11::handleOf(w.window)) w.xWindow = h.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    std::string error;
    int clientWidth = size.width, clientHeight = size.height;
    wayland::canvasPixelSize(w.window, clientWidth, clientHeight);
    if (!w.painter.open(w.window, clientWidth, clientHeight, WindowPainter::Path::renderer, error)) return error;
    return std::string();
}

// The window thread: opens the window, reports back, then runs the event
// loop with a refresh tick every 10 ms. It never returns; the process ends
// through endProgram, or through exit() once main returns, which stops the
// thread first (stopWindowThreadAtExit).
void windowThreadMain(int width, int height, bool centered, std::string title, Report* opened) {
    CanvasWindow w;
    const std::string error = openCanvasWindow(w, width, height, centered, title);
    if (!error.empty()) {
        opened->report(error);
        return;
    }
    openMailbox();
    present(w);
    // --fullscreen: the window opens, then covers the screen.
    if (settings().fullscreen) toggleFullScreen(w);
    opened->report();

    const std::atomic<bool>& stopAsked = windowStop().asked;
    auto nextTick = Clock::now() + kTick;
    for (;;) {
        if (stopAsked.load()) stopHere();
        const auto now = Clock::now();
        if (now >= nextTick) {
            core::onTick();
            w.pairing.follow(w.window, w.boxes);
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
            do {
                if (stopAsked.load()) stopHere();
                handleEvent(w, event);
            } while (SDL_PollEvent(&event));
        }
    }
}

}  // namespace

void present(CanvasWindow& w) {
    presentPending.store(false);
    CanvasSurface& canvas = canvasSurface();
    std::string error;
    // The display's lock is held only while the painter reads the display
    // buffer, not while the window is updated from its own copy: the
    // program's next refresh, which fills the buffer, need not wait for it.
    std::unique_lock<std::mutex> guard(canvas.displayMutex);
    const bool painted = w.painter.paintFitted(canvas.display.data(), canvas.width * 4, canvas.width,
                                               canvas.height, [&guard] { guard.unlock(); }, error);
    if (!painted) core::reportFailure("The window cannot be painted: " + error);
}

void setPendingTitle(CanvasWindow& w) {
    TitleHandOver& t = titleHandOver();
    std::lock_guard<std::mutex> guard(t.mutex);
    SDL_SetWindowTitle(w.window, t.pending.c_str());
    // Set means on the server: whoever reads the title once SetWindowTextA
    // returns reads the new one.
    x11::finishRequests(w.window);
    t.done = t.requests;
    t.set.notify_all();
}

}  // namespace sdl

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    const sdl::RoadChoice choice = sdl::chooseRoad(error);
    if (!choice.ok) return false;
    if (choice.road == sdl::Road::wayland) {
        sdl::wayland::setHints();
        sdl::wayland::prepareLostLine(core::programName(), choice.display);
    } else {
        // SDL would only say that x11 is not available; name the display.
        if (!x11::prepareTheScreen(core::programName(), choice.display)) {
            error = "cannot open display " + choice.display + sdl::waylandTriedToo();
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click that gives the window the focus is a click like any other
    // (SDL would drop one that comes within 10 ms of the focus).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A drag past the window's edge is not captured: the pointer position
    // stays the last one the window saw, clamped to its edges.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");

    if (!sdl::createCanvasSurface(width, height, error)) return false;

    sdl::Report opened;
    std::thread thread(sdl::windowThreadMain, width, height, centered, title, &opened);
    sdl::setWindowThread(thread.get_id());
    error = opened.wait();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    // The window thread runs until the process ends, and stops before
    // exit() ends the libraries.
    thread.detach();
    std::atexit(sdl::stopWindowThreadAtExit);
    return true;
}

void setTitle(const std::string& utf8Title) {
    sdl::TitleHandOver& t = sdl::titleHandOver();
    std::unique_lock<std::mutex> guard(t.mutex);
    t.pending = utf8Title;
    const std::uint64_t request = ++t.requests;
    if (sdl::onWindowThread()) return;  // never wait on ourselves
    guard.unlock();
    sdl::post(sdl::Mail::title);
    guard.lock();
    if (!t.set.wait_for(guard, std::chrono::seconds(5), [&] { return t.done >= request; }))
        core::reportFailure("The window title cannot be set.");
}

void wakeWindow() {
    if (!sdl::mailboxOpen()) return;
    if (sdl::presentPending.exchange(true)) return;  // one is already on its way
    sdl::post(sdl::Mail::present);
}

void endProgram(int exitCode) { _exit(exitCode); }

void sleepFor(double milliseconds) { sleepThisThread(milliseconds); }

void yieldPoint() {}

std::string programPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "program";
    return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace platform
}  // namespace kit

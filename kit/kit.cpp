// The kit's platform-independent core: canvas state, the drawing lock, the
// refresh-lock count, input state, closing and failures. Everything that
// touches a real window or surface goes through platform.h.
//
// Thread rules: the program's thread draws; the backend's hooks come from
// its window thread (or, in the browser, the program's own); the state
// they share is atomic or guarded by the drawing lock, the key states' own
// lock or the failure set's. Depends on platform.h, key_state.h and
// text_encoding.h.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "core.h"
#include "key_state.h"
#include "kit.h"
#include "platform.h"
#include "resting.h"
#include "text_encoding.h"

const double kitPi = 2 * std::asin(1.0);

namespace kit {
namespace {

const char* const kNoCanvasText = "Ошибка: Окно рисования не создано!    ";
const char* const kFatalCaption = "Фатальная ошибка";
const char* const kFailureCaption = "Ошибка программы";
const char* const kCloseText =
    "Функция main() не завершена. Программа все еще работает. Прервать?    ";

std::atomic<bool> canvasExists{false};
std::atomic<int> canvasWidthPixels{0};
std::atomic<int> canvasHeightPixels{0};
std::atomic<void (*)()> finishingWork{nullptr};
std::recursive_mutex drawingLock;
std::atomic<int> refreshLockCount{0};

// Changed by every drawing operation; a refresh copies the surface only when
// it changed since the last copy, so an idle window costs next to nothing.
std::atomic<std::uint64_t> surfaceGeneration{0};
std::uint64_t copiedGeneration = ~std::uint64_t{0};  // guarded by drawingLock

std::atomic<int> pointerX{0};
std::atomic<int> pointerY{0};
std::atomic<unsigned> pointerButtons{0};

KeyStates keys;

std::atomic<bool> closeDialogOpen{false};

// How many times the calling thread holds the drawing lock through txLock.
thread_local int heldByTxLock = 0;

// Drawing state, guarded by drawingLock.
Pen pen{0xFFFFFF, 1};
KitColor fillColor = 0xFFFFFF;
KitColor textColor = 0xFFFFFF;
Font font{"Arial", 16, 0, 0, false, false, false};

// Every box's caption and text go to stderr too, before the box is shown:
// a program run without a desktop still tells what happened.
void echoToStderr(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

void notify(const std::string& caption, const std::string& text) {
    echoToStderr(caption, text);
    platform::notifyError(caption, text);
}

// Ends the process when a drawing operation finds no canvas.
void requireCanvas() {
    if (canvasExists.load(std::memory_order_acquire)) return;
    echoToStderr(kFatalCaption, kNoCanvasText);
    platform::showError(kFatalCaption, kNoCanvasText);
    core::endProgram(1);
}

// Truncates a floating-point coordinate toward zero into a defined int.
int toPixel(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Copies the surface into the display buffer if nothing holds the refresh
// lock and the surface changed; the caller holds drawingLock.
bool refreshDisplayLocked() {
    if (refreshLockCount.load() > 0) return false;
    const std::uint64_t generation = surfaceGeneration.load();
    if (generation == copiedGeneration) return false;
    platform::copySurfaceToDisplay();
    copiedGeneration = generation;
    return true;
}

// Refreshes the window at once from the calling thread.
void refreshNow() {
    bool copied;
    {
        std::lock_guard<std::recursive_mutex> guard(drawingLock);
        copied = refreshDisplayLocked();
    }
    if (copied) platform::wakeWindow();
}

// Where the program may go on: it rests first while the canvas is
// minimized, then the backend gets its turn. Called with no lock of the
// kit's held.
void yieldToTheWindow() {
    core::restWhileMinimized();
    platform::yieldPoint();
}

// Runs one drawing operation on the surface under the drawing lock.
template <typename Draw>
bool draw(Draw&& operation) {
    requireCanvas();
    {
        std::lock_guard<std::recursive_mutex> guard(drawingLock);
        operation();
        surfaceGeneration.fetch_add(1);
    }
    if (heldByTxLock == 0) yieldToTheWindow();
    return true;
}

}  // namespace

namespace core {

int canvasWidth() { return canvasWidthPixels.load(); }
int canvasHeight() { return canvasHeightPixels.load(); }

void endProgram(int exitCode) {
    if (void (*finish)() = finishingWork.exchange(nullptr)) finish();
    platform::endProgram(exitCode);
}

void finishBeforeEnd(void (*finish)()) { finishingWork.store(finish); }

void onTick() {
    std::unique_lock<std::recursive_mutex> guard(drawingLock, std::try_to_lock);
    if (!guard.owns_lock()) return;  // a drawing operation is running: next tick
    if (refreshDisplayLocked()) {
        guard.unlock();
        platform::wakeWindow();
    }
}

void onMouse(int x, int y, unsigned buttons) {
    pointerX.store(x);
    pointerY.store(y);
    pointerButtons.store(buttons);
}

void onKey(int virtualKey, bool down) { keys.change(virtualKey, down); }

void markSurfaceChanged() { surfaceGeneration.fetch_add(1); }

void reportFailure(const std::string& what) {
    struct Reported {
        std::mutex mutex;
        std::set<std::string> texts;
    };
    // Never destroyed: the window thread may report a failure while exit()
    // runs the destructors of static objects.
    static Reported* const reported = new Reported;
    {
        std::lock_guard<std::mutex> guard(reported->mutex);
        if (!reported->texts.insert(what).second) return;
    }
    notify(kFailureCaption, what);
}

void reportRequestFailure(const std::string& what) { notify(kFailureCaption, what); }

std::string programName() {
    const std::string path = platform::programPath();
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void onCloseRequest() {
    // One question at a time; a repeated request brings it to the front.
    bool expected = false;
    if (!closeDialogOpen.compare_exchange_strong(expected, true)) {
        platform::raiseCloseQuestion();
        return;
    }
    platform::askToClose(platform::programPath(), kCloseText);
}

void onCloseAnswer(bool abort) {
    if (abort) endProgram(0);
    closeDialogOpen.store(false);
}

}  // namespace core
}  // namespace kit

using namespace kit;

bool createCanvas(double width, double height, bool centered) {
    static std::mutex createMutex;
    std::lock_guard<std::mutex> guard(createMutex);
    if (canvasExists.load()) return false;
    const int w = toPixel(width);
    const int h = toPixel(height);
    std::string error;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        error = "the canvas size " + std::to_string(w) + "x" + std::to_string(h) + " is not usable";
    } else {
        // Known before the window shows, since its window thread may need it.
        canvasWidthPixels.store(w);
        canvasHeightPixels.store(h);
        if (platform::openWindow(w, h, centered, core::programName(), error)) {
            canvasExists.store(true, std::memory_order_release);
            return true;
        }
        canvasWidthPixels.store(0);
        canvasHeightPixels.store(0);
    }
    std::fprintf(stderr, "%s: cannot open the canvas window: %s\n", core::programName().c_str(),
                 error.c_str());
    std::fflush(stderr);
    core::endProgram(1);
}

#ifdef _WIN32
HWND canvasWindow() { return canvasExists.load() ? platform::windowHandle() : nullptr; }

HDC canvasSurface() { return canvasExists.load() ? platform::surfaceHandle() : nullptr; }
#else
// The stand-in handles: one window and one surface, known by their address.
struct KitWindowHandle {
    int unused;
};
struct KitSurfaceHandle {
    int unused;
};

namespace {
KitWindowHandle theWindow{};
KitSurfaceHandle theSurface{};
}  // namespace

HWND canvasWindow() { return canvasExists.load() ? &theWindow : nullptr; }

HDC canvasSurface() { return canvasExists.load() ? &theSurface : nullptr; }
#endif

int beginDrawing() {
    requireCanvas();
    const int count = refreshLockCount.fetch_add(1) + 1;
    // The refresh at the change from zero re-shows the last picture, since
    // the count is already raised: nothing half-drawn reaches the window.
    if (count == 1) {
        platform::wakeWindow();
        yieldToTheWindow();
    }
    return count;
}

int endDrawing() {
    requireCanvas();
    int count = refreshLockCount.load();
    while (count > 0 && !refreshLockCount.compare_exchange_weak(count, count - 1)) {
    }
    const int now = count > 0 ? count - 1 : 0;
    if (now == 0) {
        refreshNow();
        yieldToTheWindow();
    }
    return now;
}

void canvasSleep(double milliseconds) {
    requireCanvas();
    const int saved = refreshLockCount.exchange(0);
    refreshNow();
    platform::sleepFor(milliseconds > 0 && std::isfinite(milliseconds) ? milliseconds : 0);
    core::restWhileMinimized();
    refreshLockCount.fetch_add(saved);
}

double mouseX() { return pointerX.load(); }
double mouseY() { return pointerY.load(); }
unsigned mouseButtons() { return pointerButtons.load(); }

bool txSetColor(KitColor color, double thickness) {
    return draw([&] {
        pen.color = color;
        pen.width = std::max(1, toPixel(thickness));
        textColor = color;
    });
}

bool txSetFillColor(KitColor color) {
    return draw([&] { fillColor = color; });
}

bool txClear() {
    return draw([&] {
        if (fillColor != kitTransparent) platform::clear(fillColor);
    });
}

bool txLine(double x0, double y0, double x1, double y1) {
    return draw([&] {
        if (pen.color != kitTransparent)
            platform::line(toPixel(x0), toPixel(y0), toPixel(x1), toPixel(y1), pen);
    });
}

bool txEllipse(double x0, double y0, double x1, double y1) {
    return draw([&] {
        platform::ellipse(toPixel(x0), toPixel(y0), toPixel(x1), toPixel(y1), pen, fillColor);
    });
}

bool drawCircle(double x, double y, double radius) {
    return txEllipse(x - radius, y - radius, x + radius, y + radius);
}

bool txSelectFont(const char* name, double height, double width, int weight, bool italic,
                  bool underline, bool strikeout) {
    return draw([&] {
        font.family = name ? name : "Arial";
        font.height = std::max(1, toPixel(height));
        const int asked = toPixel(width);
        font.width = asked > 0 ? asked : font.height / 3;
        font.weight = weight;
        font.italic = italic;
        font.underline = underline;
        font.strikeout = strikeout;
    });
}

bool txTextOut(double x, double y, const char* text) {
    return draw([&] {
        if (!text) return;
        const KitColor shown = textColor == kitTransparent ? 0x000000 : textColor;
        platform::text(toPixel(x), toPixel(y), text, font, shown);
    });
}

KitColor txGetPixel(double x, double y) {
    requireCanvas();
    std::lock_guard<std::recursive_mutex> guard(drawingLock);
    return platform::pixel(toPixel(x), toPixel(y));
}

bool txLock() {
    if (!canvasExists.load()) return false;
    drawingLock.lock();
    ++heldByTxLock;
    return true;
}

bool txUnlock() {
    if (!canvasExists.load() || heldByTxLock == 0) return false;
    // Whoever held the lock may have changed the surface (a bitmap copy
    // does); no refresh could copy it meanwhile, so marking it here is enough.
    surfaceGeneration.fetch_add(1);
    --heldByTxLock;
    drawingLock.unlock();
    if (heldByTxLock == 0) yieldToTheWindow();
    return true;
}

#ifndef _WIN32
BOOL SetWindowTextA(HWND window, const char* text) {
    if (!window || window != canvasWindow() || !text) return 0;
    platform::setTitle(windows1251ToUtf8(text));
    return 1;
}

SHORT GetKeyState(int virtualKey) { return keys.report(virtualKey); }
#endif

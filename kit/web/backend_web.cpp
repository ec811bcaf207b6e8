// The kit's browser backend (WebAssembly). The program runs in a worker of
// its own (web/kit-worker.js), which keeps the drawing surface and its
// picture in memory; the page's glue (web/kit-web.js) owns the window frame,
// the visible canvas, the input and the dialogs, and so the page's thread
// stays free however long the program computes. This file turns the core's
// calls into calls of the worker's glue, and decides when the program gives
// the worker its turn.
//
// The worker has one thread, and its messages (input, the page being hidden
// or shown) are handled only while the program is not running. The
// program's endless loop gives the worker its turns at the core's yield
// points and in sleeps: the wasm stack is suspended there (Asyncify), the
// worker handles its messages, and the program resumes in a fresh
// macrotask. The rules below are the one statement of when that happens;
// docs/web.md and the glue point here.
//
//  1. Each refresh sends the display buffer's new picture to the page (its
//     bytes, moved without a copy). The page presents at each display frame
//     (requestAnimationFrame): the visible canvas gets the newest picture
//     that came, and older ones that were never shown are dropped.
//  2. The program computes without waiting for display frames, as on the
//     desktop. A yield point 4 ms after the last turn takes a turn, so the
//     input reaches the program within a few milliseconds.
//  3. A turn ends as soon as the worker has handled what waits (how the
//     worker ends one is said in kit-worker-turns.js); a zero sleep
//     takes one. Longer sleeps wait on timers in slices of at most 10 ms,
//     with a turn after each slice.
//  4. Before each turn the backend does what the desktop's 10 ms refresh
//     tick does (core::onTick): the surface goes to the display buffer when
//     the refresh lock is free and the surface changed. A clear is the
//     start of a new picture, not a picture: a turn due after a clear,
//     while nothing holds the refresh lock, waits for the next yield point
//     where the lock is taken or a picture was shown (at most one display
//     period later), so that a program that clears and then takes the lock
//     to draw never has its blank surface shown.
//  5. After each turn the input that came in meanwhile is handed to the
//     core in order, on the program's own stack, as a window thread would.
//     A change of the buttons ends a hand-over: the later events wait until
//     the program has refreshed the display twice (it has run a whole frame
//     with the new buttons), so a press followed at once by a move is seen
//     where it was pressed. A held-back event waits at most 100 ms.
//  6. While the page is hidden no turn ends: the program is held at the
//     yield point where it took its turn, and resumes there when the page
//     is shown again.
//
// The kinds of the input events, boxes, turns and text flags are named in
// web/kit-kinds.js, the table the worker and the page read too; kinds()
// below asks it for their numbers.
//
// Thread rules: one thread, the worker's; the page's glue is reached
// through the EM_JS imports below. Depends on Emscripten (Asyncify) and
// web/kit-worker.js.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../dib_copy.h"
#include "../platform.h"

// The page glue's entry points. Texts go over as pointers and lengths; the
// glue reads them from the module's memory.

EM_JS(void, kitweb_open_window, (int width, int height), { kitWeb.openWindow(width, height); });

EM_JS(void, kitweb_set_title, (const char* utf8, int length),
      { kitWeb.setTitle(UTF8ToString(utf8, length)); });

EM_JS(int, kitweb_program_name, (char* out, int capacity), {
    const name = kitWeb.programName();
    stringToUTF8(name, out, capacity);
    return lengthBytesUTF8(name);
});

EM_JS(void, kitweb_show_dialog,
      (int kind, const char* caption, int captionLength, const char* text, int textLength), {
          kitWeb.showDialog(kind, UTF8ToString(caption, captionLength), UTF8ToString(text, textLength));
      });

EM_JS(void, kitweb_raise_close_question, (), { kitWeb.raiseCloseQuestion(); });

EM_JS(void, kitweb_program_ended, (int code), { kitWeb.programEnded(code); });

EM_JS(double, kitweb_now, (), { return performance.now(); });

// The number the glue's table of kinds (web/kit-kinds.js) gives a kind of
// a group; a name the table lacks stops the program with its name.
EM_JS(int, kitweb_kind, (const char* group, const char* name), {
    const groupName = UTF8ToString(group), kindName = UTF8ToString(name);
    const value = (self.kitKinds && self.kitKinds[groupName] || {})[kindName];
    if (typeof value !== 'number') throw new Error('kit-kinds.js names no ' + groupName + '.' + kindName);
    return value;
});

// Gives the worker its turn (a turn kind: a macrotask, or a timer of the
// given milliseconds); returns once the program may go on.
EM_ASYNC_JS(void, kitweb_turn, (int kind, double milliseconds), { await kitWeb.turn(kind, milliseconds); });

// Never resolves: the program's stack stays suspended for good.
EM_ASYNC_JS(void, kitweb_halt, (), { await new Promise(function() {}); });

// The next input event as (kind, a, b, c) in out[0..3]; 0 when none is left.
EM_JS(int, kitweb_next_event, (int* out), {
    const event = kitWeb.nextEvent();
    if (!event) return 0;
    HEAP32[out >> 2] = event[0];
    HEAP32[(out >> 2) + 1] = event[1] | 0;
    HEAP32[(out >> 2) + 2] = event[2] | 0;
    HEAP32[(out >> 2) + 3] = event[3] | 0;
    return 1;
});

EM_JS(void, kitweb_clear, (unsigned color), { kitWeb.clear(color >>> 0); });

EM_JS(void, kitweb_line, (int x0, int y0, int x1, int y1, int width, unsigned color),
      { kitWeb.line(x0, y0, x1, y1, width, color >>> 0); });

EM_JS(void, kitweb_ellipse,
      (int x0, int y0, int x1, int y1, int penWidth, unsigned penColor, unsigned fill),
      { kitWeb.ellipse(x0, y0, x1, y1, penWidth, penColor >>> 0, fill >>> 0); });

EM_JS(void, kitweb_text,
      (int x, int y, const char* bytes, int length, const char* family, int familyLength, int height,
       int width, int weight, int flags, unsigned color),
      {
          kitWeb.text(x, y, HEAPU8.slice(bytes, bytes + length), HEAPU8.slice(family, family + familyLength),
                      height, width, weight, flags, color >>> 0);
      });

EM_JS(unsigned, kitweb_pixel, (int x, int y), { return kitWeb.pixel(x, y) >>> 0; });

EM_JS(void, kitweb_put_bitmap, (const std::uint8_t* rgba, int width, int height, int x, int y),
      { kitWeb.putBitmap(HEAPU8.buffer, rgba, width, height, x, y); });

EM_JS(void, kitweb_count_bitmap_copy, (), { kitWeb.countBitmapCopy(); });

EM_JS(void, kitweb_copy_to_display, (), { kitWeb.copyToDisplay(); });

namespace kit {
namespace {

int surfaceWidth = 0;
int surfaceHeight = 0;

// The numbers of the kinds this file passes to and takes from the glue,
// read once from the glue's table.
struct Kinds {
    int mouse = kitweb_kind("event", "mouse");
    int key = kitweb_kind("event", "key");
    int closeRequest = kitweb_kind("event", "closeRequest");
    int closeAnswer = kitweb_kind("event", "closeAnswer");
    int errorBox = kitweb_kind("dialog", "errorBox");
    int closeQuestion = kitweb_kind("dialog", "closeQuestion");
    int macrotask = kitweb_kind("turn", "macrotask");
    int timer = kitweb_kind("turn", "timer");
    int italic = kitweb_kind("textFlag", "italic");
    int underline = kitweb_kind("textFlag", "underline");
    int strikeout = kitweb_kind("textFlag", "strikeout");
};
const Kinds& kinds() {
    static const Kinds table;
    return table;
}

// How long input may be held back after a change of the buttons.
constexpr double kLongestInputHoldMs = 100.0;
// The longest stretch of the program between two turns (rule 2).
constexpr double kLongestStretchMs = 4.0;
// The longest a turn waits after a clear (rule 4): a display period.
constexpr double kLongestClearWaitMs = 1000.0 / 60;

double lastTurnEnd = 0;         // when the program last resumed
bool clearedSinceShown = false; // the surface was cleared since the last picture (rule 4)
unsigned long refreshCount = 0; // display refreshes so far
bool inputHeld = false;         // events wait after a change of the buttons (rule 5)
unsigned long heldUntilRefresh = 0;
double heldSince = 0;
unsigned lastButtons = 0;

void handOverInput();

// One turn of the worker: the refresh tick, the turn itself, then the
// input that came in.
void workerTurn(int kind, double milliseconds) {
    core::onTick();
    kitweb_turn(kind, milliseconds);
    lastTurnEnd = kitweb_now();
    handOverInput();
}

// Whether events held back after a change of the buttons may go now.
bool heldInputMayGo() {
    return refreshCount >= heldUntilRefresh || kitweb_now() - heldSince >= kLongestInputHoldMs;
}

// Hands the queued input events to the core in the order they came, up to
// and including the first change of the buttons.
void handOverInput() {
    if (inputHeld) {
        if (!heldInputMayGo()) return;
        inputHeld = false;
    }
    int event[4];
    while (kitweb_next_event(event)) {
        const int kind = event[0];
        if (kind == kinds().mouse) {
            const auto buttons = static_cast<unsigned>(event[3]);
            core::onMouse(event[1], event[2], buttons);
            if (buttons != lastButtons) {
                lastButtons = buttons;
                inputHeld = true;
                heldUntilRefresh = refreshCount + 2;
                heldSince = kitweb_now();
                return;
            }
        } else if (kind == kinds().key) {
            core::onKey(event[1], event[2] != 0);
        } else if (kind == kinds().closeRequest) {
            core::onCloseRequest();
        } else if (kind == kinds().closeAnswer) {
            core::onCloseAnswer(event[1] != 0);
        }
    }
}

void showDialog(int kind, const std::string& caption, const std::string& text) {
    kitweb_show_dialog(kind, caption.data(), static_cast<int>(caption.size()), text.data(),
                       static_cast<int>(text.size()));
}

// RGBA staging rows for bitmap copies, kept between calls.
std::vector<std::uint32_t> staging;

}  // namespace

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    (void)centered;  // the page lays the window frame out
    (void)error;
    surfaceWidth = width;
    surfaceHeight = height;
    kitweb_open_window(width, height);
    setTitle(title);
    lastTurnEnd = kitweb_now();
    return true;
}

void setTitle(const std::string& utf8Title) {
    kitweb_set_title(utf8Title.data(), static_cast<int>(utf8Title.size()));
}

void wakeWindow() {
    // The page shows the newest picture at its next display frame by
    // itself; here the scheduling notes that a picture is on its way or
    // the refresh lock was taken (rule 4).
    clearedSinceShown = false;
}

// A page cannot wait for a click without giving the program's turn away, so
// the fatal box stays open on the page while the program ends right after.
void showError(const std::string& caption, const std::string& text) { showDialog(kinds().errorBox, caption, text); }

void notifyError(const std::string& caption, const std::string& text) {
    showDialog(kinds().errorBox, caption, text);
}

void askToClose(const std::string& caption, const std::string& text) {
    showDialog(kinds().closeQuestion, caption, text);
}

void raiseCloseQuestion() { kitweb_raise_close_question(); }

void endProgram(int exitCode) {
    kitweb_program_ended(exitCode);
    // The program's stack is suspended and never resumed: nothing after
    // this point runs, and the page keeps the last picture.
    for (;;) kitweb_halt();
}

void sleepFor(double milliseconds) {
    // The worker has its turns while the program sleeps, in slices, so
    // that input (a close answer, say) is handed over during a long sleep.
    constexpr double kSliceMs = 10.0;
    if (!(milliseconds > 0)) {
        workerTurn(kinds().macrotask, 0);
        return;
    }
    const double until = kitweb_now() + milliseconds;
    for (;;) {
        const double left = until - kitweb_now();
        if (left <= 0) break;
        workerTurn(kinds().timer, std::min(left, kSliceMs));
    }
}

void yieldPoint() {
    const double sinceTurn = kitweb_now() - lastTurnEnd;
    if (sinceTurn < kLongestStretchMs) {
        // The program goes on (rule 2).
    } else if (clearedSinceShown && sinceTurn < kLongestStretchMs + kLongestClearWaitMs) {
        // No turn on a cleared surface (rule 4).
    } else {
        workerTurn(kinds().macrotask, 0);
        return;
    }
    if (inputHeld && heldInputMayGo()) handOverInput();
}

// The page names the program; its path is that name at the site's root.
std::string programPath() {
    char name[256];
    const int length = kitweb_program_name(name, sizeof name);
    if (length <= 0) return "/program";
    return "/" + std::string(name, static_cast<std::size_t>(std::min<int>(length, sizeof name - 1)));
}

void clear(KitColor fill) {
    kitweb_clear(fill);
    clearedSinceShown = true;
}

void line(int x0, int y0, int x1, int y1, const Pen& pen) {
    kitweb_line(x0, y0, x1, y1, pen.width, pen.color);
}

void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill) {
    kitweb_ellipse(x0, y0, x1, y1, pen.width, pen.color, fill);
}

void text(int x, int y, const std::string& cp1251Text, const Font& font, KitColor color) {
    const int flags = (font.italic ? kinds().italic : 0) | (font.underline ? kinds().underline : 0) |
                      (font.strikeout ? kinds().strikeout : 0);
    kitweb_text(x, y, cp1251Text.data(), static_cast<int>(cp1251Text.size()), font.family.data(),
                static_cast<int>(font.family.size()), font.height, font.width, font.weight, flags, color);
}

KitColor pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= surfaceWidth || y >= surfaceHeight) return kitTransparent;
    return kitweb_pixel(x, y);
}

void putPixels(const DibCopyPlan& plan) {
    kitweb_count_bitmap_copy();
    const long long outWidth = plan.columnEnd() - plan.columnBegin();
    const long long outHeight = plan.rowEnd() - plan.rowBegin();
    staging.resize(static_cast<std::size_t>(outWidth * outHeight));
    std::uint32_t* out = staging.data();
    for (long long r = plan.rowBegin(); r < plan.rowEnd(); ++r) {
        const std::uint8_t* p = plan.sourcePixels(r);
        // Blue, green, red bytes to an opaque RGBA word (red in the low byte).
        for (long long c = 0; c < outWidth; ++c) {
            *out++ = 0xFF000000u | static_cast<std::uint32_t>(p[2]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                     (static_cast<std::uint32_t>(p[0]) << 16);
            p += plan.bytesPerPixel();
        }
    }
    kitweb_put_bitmap(reinterpret_cast<const std::uint8_t*>(staging.data()), static_cast<int>(outWidth),
                      static_cast<int>(outHeight), static_cast<int>(plan.surfaceColumn()),
                      static_cast<int>(plan.surfaceRow(plan.rowBegin())));
}

void copySurfaceToDisplay() {
    kitweb_copy_to_display();
    ++refreshCount;
}

}  // namespace platform
}  // namespace kit

// The kit's Linux backend: SDL2 owns the window, its thread, the input and
// the message boxes; a Cairo image surface is the drawing surface.
//
// Every SDL video and event call stays on the window thread. Other threads
// talk to it only through SDL_PushEvent (which is thread-safe): a "present"
// event shows the display buffer, a "title" event sets the title. The
// display buffer is a plain pixel array guarded by its own mutex, filled
// from the drawing surface by the core (with the drawing lock held) and read
// by the window thread when it paints.
#include <SDL.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "../platform.h"
#include "../text_encoding.h"

struct KitWindowHandle {
    int unused;
};
struct KitSurfaceHandle {
    int unused;
};

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);

KitWindowHandle theWindow{};
KitSurfaceHandle theSurface{};

// Shared between the window thread and the others.
struct Shared {
    int width = 0;
    int height = 0;

    // The drawing surface; touched only with the core's drawing lock held.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    // The display buffer, in the surface's own pixel format (xRGB words).
    std::mutex displayMutex;
    std::vector<std::uint32_t> display;

    Uint32 userEvent = 0;
    std::atomic<bool> presentPending{false};

    // Title hand-over to the window thread.
    std::mutex titleMutex;
    std::condition_variable titleSet;
    std::string pendingTitle;
    std::uint64_t titleRequests = 0;
    std::uint64_t titlesDone = 0;

    std::thread::id windowThread;
};
Shared shared;

enum UserCode { kPresent = 1, kTitle = 2 };

// SDL's X11 message box renders text in the locale's encoding; make sure the
// locale that it will pick up from the environment is a UTF-8 one, so the
// Cyrillic texts stay readable even when no locale is configured.
void ensureUtf8Locale() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* previous = std::setlocale(LC_CTYPE, nullptr);
        const std::string saved = previous ? previous : "C";
        bool utf8 = false;
        if (std::setlocale(LC_CTYPE, "")) {
            const char* codeset = nl_langinfo(CODESET);
            utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        }
        std::setlocale(LC_CTYPE, saved.c_str());
        if (!utf8) {
            unsetenv("LC_ALL");
            setenv("LC_CTYPE", "C.UTF-8", 1);
        }
    });
}

// Shows the display buffer in the window; window thread only.
void present(SDL_Window* window) {
    shared.presentPending.store(false);
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) {
        core::reportFailure(std::string("The window cannot be painted: ") + SDL_GetError());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(shared.displayMutex);
        SDL_ConvertPixels(shared.width, shared.height, SDL_PIXELFORMAT_RGB888, shared.display.data(),
                          shared.width * 4, target->format->format, target->pixels, target->pitch);
    }
    if (SDL_UpdateWindowSurface(window) != 0)
        core::reportFailure(std::string("The window cannot be painted: ") + SDL_GetError());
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

void handleEvent(SDL_Window* window, const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            core::onMouse(event.motion.x, event.motion.y, kitButtons(event.motion.state));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            core::onMouse(event.button.x, event.button.y, kitButtons(SDL_GetMouseState(nullptr, nullptr)));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int vk = virtualKeyOf(event.key.keysym.sym);
            if (vk >= 0) core::onKey(vk, event.type == SDL_KEYDOWN);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                core::onCloseRequest();
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SHOWN) {
                present(window);
            }
            break;
        case SDL_QUIT:
            core::onCloseRequest();
            break;
        default:
            if (event.type == shared.userEvent) {
                if (event.user.code == kPresent) {
                    present(window);
                } else if (event.user.code == kTitle) {
                    std::lock_guard<std::mutex> guard(shared.titleMutex);
                    SDL_SetWindowTitle(window, shared.pendingTitle.c_str());
                    shared.titlesDone = shared.titleRequests;
                    shared.titleSet.notify_all();
                }
            }
            break;
    }
}

// The window thread: opens the window, reports back, then runs the event
// loop with a refresh tick every 10 ms. It never returns; the process ends
// through _exit when the user confirms closing.
void windowThreadMain(int width, int height, bool centered, std::string title,
                      std::promise<std::string>* opened) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        opened->set_value(std::string("SDL could not start its video: ") + SDL_GetError());
        return;
    }
    const int position = centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), position, position, width, height, SDL_WINDOW_SHOWN);
    if (!window) {
        opened->set_value(std::string("SDL could not create the window: ") + SDL_GetError());
        return;
    }
    shared.userEvent = SDL_RegisterEvents(1);
    present(window);
    opened->set_value(std::string());

    auto nextTick = Clock::now() + kTick;
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextTick) {
            core::onTick();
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
            handleEvent(window, event);
            while (SDL_PollEvent(&event)) handleEvent(window, event);
        }
    }
}

void pushUserEvent(UserCode code) {
    SDL_Event event;
    SDL_zero(event);
    event.type = shared.userEvent;
    event.user.code = code;
    SDL_PushEvent(&event);
}

// The font key for the size cache.
using FontKey = std::tuple<std::string, bool, bool>;

// Font metrics at an em size of 1: the character cell (ascent + descent) and
// the average character width.
struct UnitMetrics {
    double cell;
    double averageWidth;
};

cairo_font_slant_t slantOf(const Font& font) {
    return font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL;
}

cairo_font_weight_t weightOf(const Font& font) {
    return font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
}

// Keeps glyph positions and font extents exact rather than pixel-rounded.
void useUnhintedMetrics(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

UnitMetrics unitMetrics(cairo_t* cr, const Font& font) {
    static std::map<FontKey, UnitMetrics> cache;
    const FontKey key{font.family, font.italic, font.weight >= 600};
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    // Measured at a large size without hinted metrics, which would round
    // the extents to whole pixels.
    constexpr double kProbeSize = 1000.0;
    cairo_save(cr);
    useUnhintedMetrics(cr);
    cairo_select_font_face(cr, font.family.c_str(), slantOf(font), weightOf(font));
    cairo_set_font_size(cr, kProbeSize);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    UnitMetrics metrics{(extents.ascent + extents.descent) / kProbeSize, 0.0};

    // The average character width of the font's OS/2 table, in em units.
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    if (cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
        if (FT_Face face = cairo_ft_scaled_font_lock_face(scaled)) {
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            if (os2 && face->units_per_EM > 0 && os2->xAvgCharWidth > 0)
                metrics.averageWidth = static_cast<double>(os2->xAvgCharWidth) / face->units_per_EM;
            cairo_ft_scaled_font_unlock_face(scaled);
        }
    }
    if (metrics.averageWidth <= 0) {
        cairo_text_extents_t x;
        cairo_text_extents(cr, "x", &x);
        metrics.averageWidth = x.x_advance > 0 ? x.x_advance / kProbeSize : 0.5;
    }
    cairo_restore(cr);
    if (metrics.cell <= 0) metrics.cell = 1.0;
    cache.emplace(key, metrics);
    return metrics;
}

void setSourceColor(cairo_t* cr, KitColor color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

}  // namespace

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "no display (DISPLAY is not set); run it on an X server, for example under xvfb-run";
        return false;
    }
    ensureUtf8Locale();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click that gives the window the focus is a click like any other
    // (SDL would drop one that comes within 10 ms of the focus).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");

    shared.width = width;
    shared.height = height;
    shared.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(shared.surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot allocate the drawing surface";
        return false;
    }
    shared.cr = cairo_create(shared.surface);
    cairo_set_source_rgb(shared.cr, 0, 0, 0);
    cairo_paint(shared.cr);
    shared.display.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);

    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    std::thread thread(windowThreadMain, width, height, centered, title, &opened);
    shared.windowThread = thread.get_id();
    error = result.get();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    // The window thread runs until the process ends.
    thread.detach();
    return true;
}

HWND windowHandle() { return &theWindow; }
HDC surfaceHandle() { return &theSurface; }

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
    if (shared.userEvent == 0) return;
    if (shared.presentPending.exchange(true)) return;  // one is already on its way
    pushUserEvent(kPresent);
}

void showError(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    if (!std::getenv("DISPLAY")) return;
    ensureUtf8Locale();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
}

namespace {

// The OK / Cancel question in SDL's message box; true for OK.
bool confirm(const std::string& caption, const std::string& text) {
    ensureUtf8Locale();
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData box;
    SDL_zero(box);
    box.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;  // a parent would tie the box to the window thread
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    int chosen = 0;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        std::fprintf(stderr, "%s: %s (the question cannot be shown: %s)\n", caption.c_str(),
                     text.c_str(), SDL_GetError());
        return false;
    }
    return chosen == 1;
}

}  // namespace

void notifyError(const std::string& caption, const std::string& text) {
    std::thread([caption, text] { showError(caption, text); }).detach();
}

void askToClose(const std::string& caption, const std::string& text) {
    // On a thread of its own, so that the window keeps refreshing while the
    // question is open.
    std::thread([caption, text] { core::onCloseAnswer(confirm(caption, text)); }).detach();
}

void raiseCloseQuestion() {}

void endProgram(int exitCode) { _exit(exitCode); }

void sleepFor(double milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
    } else {
        std::this_thread::yield();
    }
}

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

void clear(KitColor fill) {
    cairo_t* cr = shared.cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setSourceColor(cr, fill);
    cairo_paint(cr);
    cairo_restore(cr);
}

void line(int x0, int y0, int x1, int y1, const Pen& pen) {
    cairo_t* cr = shared.cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSourceColor(cr, pen.color);
    // Pixel (x, y) is the unit square whose centre is (x + 0.5, y + 0.5).
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill) {
    const double rx = std::abs(x1 - x0) / 2.0;
    const double ry = std::abs(y1 - y0) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    cairo_t* cr = shared.cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, (x0 + x1) / 2.0 + 0.5, (y0 + y1) / 2.0 + 0.5);
    cairo_scale(cr, rx, ry);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * 3.141592653589793);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (fill != kitTransparent) {
        setSourceColor(cr, fill);
        cairo_fill_preserve(cr);
    }
    if (pen.color != kitTransparent) {
        setSourceColor(cr, pen.color);
        cairo_set_line_width(cr, pen.width);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

void text(int x, int y, const std::string& cp1251Text, const Font& cp1251Font, KitColor color) {
    // Cairo and fontconfig take UTF-8.
    const std::string utf8Text = windows1251ToUtf8(cp1251Text);
    Font font = cp1251Font;
    font.family = windows1251ToUtf8(cp1251Font.family);
    cairo_t* cr = shared.cr;
    cairo_save(cr);
    const UnitMetrics unit = unitMetrics(cr, font);
    useUnhintedMetrics(cr);
    cairo_select_font_face(cr, font.family.c_str(), slantOf(font), weightOf(font));
    // The character cell (ascent + descent) is the asked height; the
    // average character width is the asked width.
    const double em = font.height / unit.cell;
    const double horizontal = font.width > 0 ? font.width / unit.averageWidth : em;
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, horizontal, em);
    cairo_set_font_matrix(cr, &matrix);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    setSourceColor(cr, color);
    const double baseline = y + extents.ascent;
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, utf8Text.c_str());
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        // A failed context stays failed: report it and start a fresh one on
        // the same surface so that later drawing works.
        core::reportFailure(std::string("The text cannot be drawn: ") + cairo_status_to_string(cairo_status(cr)));
        cairo_destroy(cr);
        shared.cr = cairo_create(shared.surface);
        return;
    }
    if (font.underline || font.strikeout) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, utf8Text.c_str(), &te);
        const double thickness = std::max(1.0, font.height / 20.0);
        cairo_set_line_width(cr, thickness);
        if (font.underline) {
            cairo_move_to(cr, x, baseline + thickness * 1.5);
            cairo_rel_line_to(cr, te.x_advance, 0);
        }
        if (font.strikeout) {
            cairo_move_to(cr, x, baseline - extents.ascent / 3.0);
            cairo_rel_line_to(cr, te.x_advance, 0);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

KitColor pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= shared.width || y >= shared.height) return kitTransparent;
    cairo_surface_flush(shared.surface);
    const unsigned char* data = cairo_image_surface_get_data(shared.surface);
    const int stride = cairo_image_surface_get_stride(shared.surface);
    std::uint32_t word;
    std::memcpy(&word, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
    // xRGB word to 0x00BBGGRR.
    return ((word >> 16) & 0xFF) | (word & 0xFF00) | ((word & 0xFF) << 16);
}

void copySurfaceToDisplay() {
    cairo_surface_flush(shared.surface);
    const unsigned char* data = cairo_image_surface_get_data(shared.surface);
    const int stride = cairo_image_surface_get_stride(shared.surface);
    std::lock_guard<std::mutex> guard(shared.displayMutex);
    for (int row = 0; row < shared.height; ++row)
        std::memcpy(&shared.display[static_cast<std::size_t>(row) * shared.width],
                    data + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(shared.width) * 4);
}

}  // namespace platform
}  // namespace kit

using namespace kit;

int SetDIBitsToDevice(HDC surface, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                      UINT colorUse) {
    (void)colorUse;
    if (surface != &theSurface || !shared.surface || !bits || !info) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || (h.biBitCount != 24 && h.biBitCount != 32))
        return 0;

    const long long bitmapWidth = h.biWidth;
    const bool bottomUp = h.biHeight > 0;
    const long long bitmapHeight = bottomUp ? static_cast<long long>(h.biHeight) : -static_cast<long long>(h.biHeight);
    const long long bytesPerPixel = h.biBitCount / 8;
    const long long stride = (bitmapWidth * bytesPerPixel + 3) / 4 * 4;
    const auto* source = static_cast<const std::uint8_t*>(bits);

    cairo_surface_flush(shared.surface);
    unsigned char* data = cairo_image_surface_get_data(shared.surface);
    const int surfaceStride = cairo_image_surface_get_stride(shared.surface);

    for (long long r = 0; r < static_cast<long long>(height); ++r) {
        const long long destY = static_cast<long long>(yDest) + r;
        if (destY < 0 || destY >= shared.height) continue;
        // The picture row in storage order: bottom-up bitmaps count their
        // source rectangle from the bottom row.
        const long long scan = bottomUp ? static_cast<long long>(ySrc) + (static_cast<long long>(height) - 1 - r)
                                        : static_cast<long long>(ySrc) + r;
        if (scan < 0 || scan >= bitmapHeight) continue;
        if (scan < static_cast<long long>(startScan) ||
            scan >= static_cast<long long>(startScan) + static_cast<long long>(lineCount))
            continue;
        const std::uint8_t* row = source + (scan - startScan) * stride;
        auto* out = reinterpret_cast<std::uint32_t*>(data + destY * surfaceStride);
        // The columns c that land on the surface and come from inside the
        // bitmap form one interval; copy it without per-pixel tests.
        const long long first = std::max({0LL, -static_cast<long long>(xDest), -static_cast<long long>(xSrc)});
        const long long last = std::min({static_cast<long long>(width), shared.width - static_cast<long long>(xDest),
                                         bitmapWidth - static_cast<long long>(xSrc)});
        if (first >= last) continue;
        const std::uint8_t* p = row + (static_cast<long long>(xSrc) + first) * bytesPerPixel;
        std::uint32_t* o = out + static_cast<long long>(xDest) + first;
        for (long long c = first; c < last; ++c) {
            *o++ = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16);
            p += bytesPerPixel;
        }
    }
    cairo_surface_mark_dirty(shared.surface);
    core::onSurfaceChanged();
    return static_cast<int>(lineCount);
}

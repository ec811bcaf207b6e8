// The kit's Windows backend: a Win32 window on a thread of its own, with its
// message loop and a 10 ms timer; the drawing surface and the display
// buffer are memory DCs holding 32-bit top-down DIB sections; drawing goes
// through GDI.
//
// The drawing surface's DC is used by whichever thread holds the core's
// drawing lock (usually main). The display buffer's DC is used only by the
// window thread, which paints the window from it; its pixels are filled
// from the surface by plain copies under displayMutex, so no DC is ever used
// by two threads at once. GDI batches calls per thread, so every drawing
// operation flushes its batch before it returns: the surface's pixels are
// then final for whoever copies or reads them next.
//
// Texts reach this backend as Windows-1251 bytes and go to TextOutA as they
// are, in fonts made with the Cyrillic character set. The kit's own
// messages (captions and questions) arrive as UTF-8 and are shown through
// the wide message box, so they read the same whatever the system's ANSI
// code page is.
#include <windows.h>
#include <objbase.h>
#include <windowsx.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../picture_file.h"
#include "../platform.h"
#include "../thread_sleep.h"
#include "../window_placement.h"
#include "picture_save.h"
#include "wide_text.h"

namespace kit {
namespace {

constexpr UINT kPresentMessage = WM_APP + 1;
constexpr UINT kRaiseQuestionMessage = WM_APP + 2;
constexpr UINT kBringQuestionForward = WM_APP + 3;  // posted to the question's box
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 10;
constexpr WPARAM kSavePictureKey = VK_F12;
const wchar_t kWindowClass[] = L"NoiseKitCanvas";

// A memory DC with a 32-bit top-down DIB section selected into it: pixel
// (x, y) is the word bits[y * width + x], laid out 0x00RRGGBB.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    std::uint32_t* bits = nullptr;
};

// GDI objects selected into the drawing surface, kept while the pen, fill
// and font stay the same (curvelab sets the same pen 800 times a frame).
struct SurfaceObjects {
    HPEN pen = nullptr;
    KitColor penColor = 0;
    int penWidth = 0;
    HBRUSH brush = nullptr;
    KitColor brushColor = 0;
    HFONT font = nullptr;
    Font fontKey{};
};

struct Shared {
    int width = 0;
    int height = 0;
    int outerWidth = 0;   // the window's size, frame included
    int outerHeight = 0;
    Surface surface;        // touched only with the core's drawing lock held
    SurfaceObjects objects; // likewise
    Surface display;        // DC: window thread only; bits: under displayMutex
    std::mutex displayMutex;
    std::atomic<HWND> window{nullptr};
    DWORD windowThreadId = 0;
    std::atomic<bool> presentPending{false};
    std::atomic<HWND> closeQuestion{nullptr};  // the open close question's box
};
Shared shared;

std::string lastErrorText(const char* what) {
    return std::string(what) + " (system error " + std::to_string(GetLastError()) + ")";
}

using win::widen;

// Prints a line on stdout: UTF-16 to a console, the ANSI code page's bytes
// to a file or pipe.
void printLine(const std::wstring& line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        const std::wstring text = line + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int n = WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, &bytes[0], n, nullptr, nullptr);
    std::fputs(bytes.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return utf8;
}

bool makeSurface(Surface& s, int width, int height, std::string& error) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    s.dc = CreateCompatibleDC(nullptr);
    if (!s.dc) {
        error = lastErrorText("cannot create a memory device context");
        return false;
    }
    void* bits = nullptr;
    s.bitmap = CreateDIBSection(s.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!s.bitmap || !bits) {
        error = lastErrorText("cannot allocate the drawing surface");
        return false;
    }
    s.bits = static_cast<std::uint32_t*>(bits);
    SelectObject(s.dc, s.bitmap);
    // Black at first (a new DIB section is zeroed, but say so).
    std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return true;
}

std::size_t pixelCount() {
    return static_cast<std::size_t>(shared.width) * static_cast<std::size_t>(shared.height);
}

// Copies the display buffer to the window's client area; window thread only.
void paintFrom(HDC target) {
    std::lock_guard<std::mutex> guard(shared.displayMutex);
    if (!BitBlt(target, 0, 0, shared.width, shared.height, shared.display.dc, 0, 0, SRCCOPY))
        core::reportFailure(lastErrorText("The window cannot be painted"));
}

void present(HWND window) {
    shared.presentPending.store(false);
    HDC dc = GetDC(window);
    if (!dc) {
        core::reportFailure(lastErrorText("The window cannot be painted"));
        return;
    }
    paintFrom(dc);
    ReleaseDC(window, dc);
}

// Saves the display buffer, what the window shows, as a PNG file in the
// current folder under the first free name of kit::pictureFileName, and
// prints the file's path on stdout; window thread only.
void savePicture() {
    std::vector<std::uint32_t> pixels;
    {
        std::lock_guard<std::mutex> guard(shared.displayMutex);
        pixels.assign(shared.display.bits, shared.display.bits + pixelCount());
    }
    std::vector<std::uint8_t> png;
    std::string error;
    if (!win::encodePng(pixels.data(), shared.width, shared.height, png, error)) {
        core::reportRequestFailure("The picture cannot be saved: " + error);
        return;
    }
    const std::string name = core::programName();
    const std::wstring path =
        win::writeNewFile([&name](int n) { return pictureFileName(name, n); }, png, error);
    if (path.empty()) {
        core::reportRequestFailure("The picture cannot be saved: " + error);
        return;
    }
    printLine(path);
}

// The kit's button mask (bit 0 left, bit 1 right, bit 2 middle) of a mouse
// message's key flags.
unsigned kitButtons(WPARAM flags) {
    unsigned mask = 0;
    if (flags & MK_LBUTTON) mask |= 1u;
    if (flags & MK_RBUTTON) mask |= 2u;
    if (flags & MK_MBUTTON) mask |= 4u;
    return mask;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTickTimer) core::onTick();
            return 0;
        case kPresentMessage:
            present(window);
            return 0;
        case WM_ACTIVATE:
            // The canvas brought to the front while the close question is
            // open (a click on it): the question comes to the front again,
            // as a modal question does. Wine without a window manager
            // raises the clicked canvas over the box it owns.
            if (LOWORD(wParam) != WA_INACTIVE && shared.closeQuestion.load())
                PostMessageW(window, kRaiseQuestionMessage, 0, 0);
            break;
        case kRaiseQuestionMessage:
            platform::raiseCloseQuestion();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            if (dc) paintFrom(dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            // Windows keeps a captioned window within the screen's size
            // (plus its frame) unless told otherwise; the canvas keeps the
            // size the program asked for even on a smaller screen.
            MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            if (limits->ptMaxTrackSize.x < shared.outerWidth) limits->ptMaxTrackSize.x = shared.outerWidth;
            if (limits->ptMaxTrackSize.y < shared.outerHeight) limits->ptMaxTrackSize.y = shared.outerHeight;
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the paint covers the whole client area
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            // No mouse capture: like the pointer, a release outside the
            // window goes unseen until the pointer is back over it.
            core::onMouse(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), kitButtons(wParam));
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == kSavePictureKey) {
                // The kit's own key: not passed on. Held down, it saves once.
                const bool repeated = (lParam & (LPARAM{1} << 30)) != 0;
                if (message == WM_KEYDOWN && !repeated) savePicture();
                return 0;
            }
            core::onKey(static_cast<int>(wParam), message == WM_KEYDOWN);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            core::onKey(static_cast<int>(wParam), message == WM_SYSKEYDOWN);
            break;  // Alt+F4 and the system menu still work
        case WM_CLOSE:
            core::onCloseRequest();  // the core asks; the window stays
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window thread: registers the class, opens the window, reports back,
// then runs the message loop. It never returns while the process lives;
// the process ends through the core when the user confirms closing.
void windowThreadMain(int width, int height, bool centered, std::wstring title,
                      std::promise<std::string>* opened) {
    // COM for the imaging component that saves pictures (F12); a failure
    // shows when a picture is saved.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) {
        opened->set_value(lastErrorText("cannot register the window class"));
        return;
    }
    // A caption, the system menu and minimising, but no sizing border and
    // no maximising: the canvas cannot be resized.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int outerWidth = frame.right - frame.left;
    const int outerHeight = frame.bottom - frame.top;
    shared.outerWidth = outerWidth;
    shared.outerHeight = outerHeight;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (centered) {
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);  // keeps the screen's rectangle on failure
        const Point origin =
            centredOn(PlaneRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, outerWidth,
                      outerHeight, PlaneRect{work.left, work.top, work.right - work.left, work.bottom - work.top});
        x = origin.x;
        y = origin.y;
    }
    HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), style, x, y, outerWidth, outerHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) {
        opened->set_value(lastErrorText("cannot create the window"));
        return;
    }
    shared.window.store(window);
    if (!SetTimer(window, kTickTimer, kTickMs, nullptr))
        core::reportFailure(lastErrorText("The refresh timer cannot be started"));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    opened->set_value(std::string());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Selects a pen of the given colour and width (geometric, round caps and
// joins, so a segment covers both its end points), or no pen.
void selectPen(const Pen& pen) {
    HDC dc = shared.surface.dc;
    SurfaceObjects& o = shared.objects;
    if (pen.color == kitTransparent) {
        SelectObject(dc, GetStockObject(NULL_PEN));
        return;
    }
    if (!o.pen || o.penColor != pen.color || o.penWidth != pen.width) {
        LOGBRUSH brush{BS_SOLID, pen.color, 0};
        HPEN made = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                 static_cast<DWORD>(pen.width), &brush, 0, nullptr);
        if (!made) {
            core::reportFailure(lastErrorText("The pen cannot be made"));
            SelectObject(dc, GetStockObject(NULL_PEN));
            return;
        }
        SelectObject(dc, GetStockObject(NULL_PEN));
        if (o.pen) DeleteObject(o.pen);
        o.pen = made;
        o.penColor = pen.color;
        o.penWidth = pen.width;
    }
    SelectObject(dc, o.pen);
}

// The cached solid brush of the given colour; null when it cannot be made.
HBRUSH solidBrush(KitColor color) {
    SurfaceObjects& o = shared.objects;
    if (!o.brush || o.brushColor != color) {
        HBRUSH made = CreateSolidBrush(color);
        if (!made) {
            core::reportFailure(lastErrorText("The brush cannot be made"));
            return nullptr;
        }
        SelectObject(shared.surface.dc, GetStockObject(NULL_BRUSH));
        if (o.brush) DeleteObject(o.brush);
        o.brush = made;
        o.brushColor = color;
    }
    return o.brush;
}

bool sameFont(const Font& a, const Font& b) {
    return a.family == b.family && a.height == b.height && a.width == b.width && a.weight == b.weight &&
           a.italic == b.italic && a.underline == b.underline && a.strikeout == b.strikeout;
}

// Selects the font: a character cell of font.height pixels (a positive
// height asks for the cell, not the em), the given average width and the
// Cyrillic character set, so Windows-1251 bytes show as Cyrillic letters.
bool selectFont(const Font& font) {
    SurfaceObjects& o = shared.objects;
    if (!o.font || !sameFont(o.fontKey, font)) {
        HFONT made = CreateFontA(font.height, font.width, 0, 0, font.weight, font.italic ? TRUE : FALSE,
                                 font.underline ? TRUE : FALSE, font.strikeout ? TRUE : FALSE,
                                 RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, font.family.c_str());
        if (!made) {
            core::reportFailure(lastErrorText("The font cannot be made"));
            return false;
        }
        SelectObject(shared.surface.dc, GetStockObject(SYSTEM_FONT));
        if (o.font) DeleteObject(o.font);
        o.font = made;
        o.fontKey = font;
    }
    SelectObject(shared.surface.dc, o.font);
    return true;
}

}  // namespace

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    shared.width = width;
    shared.height = height;
    if (!makeSurface(shared.surface, width, height, error) || !makeSurface(shared.display, width, height, error))
        return false;

    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    std::thread thread(windowThreadMain, width, height, centered, widen(title), &opened);
    error = result.get();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    shared.windowThreadId = GetWindowThreadProcessId(shared.window.load(), nullptr);
    // The thread that opens the canvas (main) is the one that asks
    // GetKeyState, which reads the calling thread's own input state; the
    // keyboard messages, though, reach the window's thread, and a thread's
    // key state changes only as it takes such messages from its queue. With
    // the two threads' input attached they share one input state, so main
    // sees the keys the window thread receives. Attaching needs a message
    // queue on both threads: PeekMessage gives main one (the window thread
    // has its own since it made the window).
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    if (!AttachThreadInput(GetCurrentThreadId(), shared.windowThreadId, TRUE))
        core::reportFailure(lastErrorText("The keyboard state cannot be shared with the window"));
    // The window thread runs until the process ends.
    thread.detach();
    return true;
}

HWND windowHandle() { return shared.window.load(); }
HDC surfaceHandle() { return shared.surface.dc; }

void setTitle(const std::string& utf8Title) {
    // SetWindowText from another thread is handed to the window thread and
    // waits until it has been set.
    if (!SetWindowTextW(shared.window.load(), widen(utf8Title).c_str()))
        core::reportFailure(lastErrorText("The window title cannot be set"));
}

void wakeWindow() {
    HWND window = shared.window.load();
    if (!window) return;
    if (shared.presentPending.exchange(true)) return;  // one is already on its way
    if (!PostMessageW(window, kPresentMessage, 0, 0)) {
        shared.presentPending.store(false);
        core::reportFailure(lastErrorText("The window cannot be asked to repaint"));
    }
}

namespace {

// True on a thread while it asks the close question: the box it activates
// is the question's.
thread_local bool askingToClose = false;

// Watches the windows a box's thread activates: a box owned by the canvas,
// which MessageBox disabled as its owner, gets the canvas enabled again, so
// that the canvas keeps taking the mouse and close requests while the box
// is open; since the box is owned by it, the box stays in front of it. The
// close question's box is kept for raiseCloseQuestion.
LRESULT CALLBACK ownedBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND activated = reinterpret_cast<HWND>(wParam);
        HWND canvas = shared.window.load();
        if (canvas && GetWindow(activated, GW_OWNER) == canvas) {
            if (askingToClose && !shared.closeQuestion.load()) shared.closeQuestion.store(activated);
            EnableWindow(canvas, TRUE);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message box owned by the canvas when there is one (else by nobody),
// which leaves the canvas enabled; MessageBoxW's answer, 0 on failure.
int ownedMessageBox(const std::string& caption, const std::string& text, UINT style) {
    HWND canvas = shared.window.load();
    // Only this thread's windows are watched.
    HHOOK hook = canvas ? SetWindowsHookExW(WH_CBT, ownedBoxHook, nullptr, GetCurrentThreadId()) : nullptr;
    if (canvas && !hook) core::reportFailure(lastErrorText("The message box cannot be kept in front"));
    const int chosen = MessageBoxW(canvas, widen(text).c_str(), widen(caption).c_str(), style);
    const DWORD failure = GetLastError();
    if (hook) UnhookWindowsHookEx(hook);
    SetLastError(failure);
    return chosen;
}

}  // namespace

void showError(const std::string& caption, const std::string& text) {
    ownedMessageBox(caption, text, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {

// Brings the box to the front with the keyboard focus; on the box's thread,
// the only one that can move the focus among its windows. The focus is
// moved to the box and back, because only a change of focus makes Wine
// raise the window and give it the X input focus, and the box may hold the
// focus already (as far as Windows knows) while another program's window
// covers it.
void bringBoxForward(HWND box) {
    if (IsIconic(box)) ShowWindow(box, SW_RESTORE);
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(box);
    HWND focused = GetFocus();
    SetFocus(box);
    if (focused && focused != box && IsChild(box, focused)) SetFocus(focused);
}

// Takes kBringQuestionForward from the box's message queue, on its thread.
LRESULT CALLBACK closeQuestionMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == kBringQuestionForward && message->hwnd &&
            message->hwnd == shared.closeQuestion.load()) {
            bringBoxForward(message->hwnd);
            message->message = WM_NULL;  // handled here; the box never sees it
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The OK / Cancel question, owned by the canvas; true for OK.
bool confirm(const std::string& caption, const std::string& text) {
    // Only this thread's messages are watched.
    HHOOK messageHook = SetWindowsHookExW(WH_GETMESSAGE, closeQuestionMessageHook, nullptr, GetCurrentThreadId());
    if (!messageHook) core::reportFailure(lastErrorText("The close question cannot be kept in front"));
    askingToClose = true;
    // OK is the default button (Enter); Escape gives Cancel.
    const int chosen = ownedMessageBox(caption, text, MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
    const DWORD failure = GetLastError();
    askingToClose = false;
    shared.closeQuestion.store(nullptr);
    if (messageHook) UnhookWindowsHookEx(messageHook);
    if (chosen == 0) {
        std::fprintf(stderr, "%s: %s (the question cannot be shown: system error %lu)\n", caption.c_str(),
                     text.c_str(), static_cast<unsigned long>(failure));
        return false;
    }
    return chosen == IDOK;
}

}  // namespace

void notifyError(const std::string& caption, const std::string& text) {
    std::thread([caption, text] { showError(caption, text); }).detach();
}

void askToClose(const std::string& caption, const std::string& text) {
    // On a thread of its own, so that the window thread goes on refreshing
    // the canvas while the question is open.
    std::thread([caption, text] { core::onCloseAnswer(confirm(caption, text)); }).detach();
}

void raiseCloseQuestion() {
    // Called on the window thread; the box's thread does the work. A box
    // not yet activated comes to the front by itself when it is.
    HWND box = shared.closeQuestion.load();
    if (!box) return;
    HWND canvas = shared.window.load();
    if (canvas && IsIconic(canvas)) ShowWindow(canvas, SW_RESTORE);
    PostMessageW(box, kBringQuestionForward, 0, 0);
}

void endProgram(int exitCode) { _exit(exitCode); }

void sleepFor(double milliseconds) { sleepThisThread(milliseconds); }

void yieldPoint() {}

std::string programPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return "program";
    return narrow(path);
}

void clear(KitColor fill) {
    HBRUSH brush = solidBrush(fill);
    if (!brush) return;
    RECT all{0, 0, shared.width, shared.height};
    if (!FillRect(shared.surface.dc, &all, brush)) core::reportFailure(lastErrorText("The canvas cannot be cleared"));
    GdiFlush();
}

void line(int x0, int y0, int x1, int y1, const Pen& pen) {
    HDC dc = shared.surface.dc;
    selectPen(pen);
    if (!MoveToEx(dc, x0, y0, nullptr) || !LineTo(dc, x1, y1))
        core::reportFailure(lastErrorText("The line cannot be drawn"));
    GdiFlush();
}

void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill) {
    HDC dc = shared.surface.dc;
    selectPen(pen);
    HBRUSH brush = fill == kitTransparent ? nullptr : solidBrush(fill);
    SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    if (!Ellipse(dc, x0, y0, x1, y1)) core::reportFailure(lastErrorText("The ellipse cannot be drawn"));
    GdiFlush();
}

void text(int x, int y, const std::string& text, const Font& font, KitColor color) {
    HDC dc = shared.surface.dc;
    if (!selectFont(font)) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    if (!TextOutA(dc, x, y, text.data(), static_cast<int>(text.size())))
        core::reportFailure(lastErrorText("The text cannot be drawn"));
    GdiFlush();
}

KitColor pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= shared.width || y >= shared.height) return kitTransparent;
    GdiFlush();
    const std::uint32_t word = shared.surface.bits[static_cast<std::size_t>(y) * shared.width + x];
    // 0x00RRGGBB to 0x00BBGGRR.
    return ((word >> 16) & 0xFF) | (word & 0xFF00) | ((word & 0xFF) << 16);
}

void copySurfaceToDisplay() {
    // Flushes the calling thread's batch; the drawing threads flush their
    // own after every operation.
    GdiFlush();
    std::lock_guard<std::mutex> guard(shared.displayMutex);
    std::memcpy(shared.display.bits, shared.surface.bits, pixelCount() * 4);
}

}  // namespace platform
}  // namespace kit

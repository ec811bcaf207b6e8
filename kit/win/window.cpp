// The Windows backend's canvas window: a Win32 window on a thread of its
// own, with its message loop and the core's 10 ms refresh tick as a timer.
// The window shows the display buffer (canvas_surface.h) when it paints;
// other threads ask for that by invalidating it, and for the close
// question's raise by posting a message.
//
// Thread rules: the window thread runs the message loop; setTitle and
// wakeWindow come from any thread. Depends on Win32, canvas_surface.h,
// window_presentation.h and window_placement.h.
#include "window.h"

#include <windows.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "../platform.h"
#include "../picture_fit.h"
#include "../program_identity.h"
#include "../thread_sleep.h"
#include "../window_placement.h"
#include "canvas_surface.h"
#include "resource_ids.h"
#include "system_error.h"
#include "wide_text.h"
#include "window_presentation.h"

namespace kit {
namespace win {
namespace {

constexpr UINT kTickMs = 10;
const wchar_t kWindowClass[] = L"NoiseKitCanvas";

std::atomic<HWND> theWindow{nullptr};
int frameWidth = 0;  // written before the window exists
int frameHeight = 0;
std::atomic<bool> presentPending{false};
int theClientWidth = 0;  // window thread only, once the window is open
int theClientHeight = 0;
FullScreen fullScreen;   // window thread only

// The window's top-left corner: centred on the screen by the kit's rule
// when asked, else where Windows puts new windows.
Point windowOrigin(bool centered, int width, int height) {
    if (!centered) return Point{CW_USEDEFAULT, CW_USEDEFAULT};
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);  // keeps the screen's rectangle on failure
    return centredOn(PlaneRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, width, height,
                     PlaneRect{work.left, work.top, work.right - work.left, work.bottom - work.top});
}

// The program's own icon from its .exe's resources, at the size of the
// system metrics given (the title bar's and Alt+Tab's); Windows' generic
// program icon in a program without one (the kit's test programs).
HICON programIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(KIT_PROGRAM_ICON_ID), IMAGE_ICON,
                             GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR);
    return icon ? static_cast<HICON>(icon) : LoadIcon(nullptr, IDI_APPLICATION);
}

// The window thread: registers the class, opens the window, reports back,
// then runs the message loop. It never returns while the process lives;
// the process ends through the core when the user confirms closing.
void windowThreadMain(int width, int height, bool centered, std::wstring title,
                      std::promise<std::string>* opened) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hIcon = programIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = programIcon(instance, SM_CXSMICON, SM_CYSMICON);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) {
        opened->set_value(lastErrorText("cannot register the window class"));
        return;
    }
    // A caption, the system menu, a sizing border, minimizing and
    // maximizing; the client area opens at the picture's size at the
    // desktop's scale, and shows the picture fitted at any size.
    declareDpiAwareness();
    const DWORD style = WS_OVERLAPPEDWINDOW;
    const WindowSize client = scaledWindowSize(width, height, scaleFor(nullptr));
    theClientWidth = client.width;
    theClientHeight = client.height;
    RECT frame{0, 0, client.width, client.height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    frameWidth = frame.right - frame.left;
    frameHeight = frame.bottom - frame.top;
    const Point origin = windowOrigin(centered, frameWidth, frameHeight);
    // The error reported on failure is the window's own, not one left over
    // by the scale's lookups above.
    SetLastError(0);
    HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), style, origin.x, origin.y, frameWidth,
                                  frameHeight, nullptr, nullptr, instance, nullptr);
    if (!window) {
        opened->set_value(lastErrorText("cannot create the window"));
        return;
    }
    theWindow.store(window);
    if (!SetTimer(window, kTickTimer, kTickMs, nullptr))
        core::reportFailure(lastErrorText("The refresh timer cannot be started"));
    // The window's own monitor may have another density than the system's.
    const WindowSize own = scaledWindowSize(width, height, scaleFor(window));
    if (own.width != client.width || own.height != client.height) {
        RECT ownFrame{0, 0, own.width, own.height};
        AdjustWindowRectEx(&ownFrame, style, FALSE, 0);
        frameWidth = ownFrame.right - ownFrame.left;
        frameHeight = ownFrame.bottom - ownFrame.top;
        SetWindowPos(window, nullptr, 0, 0, frameWidth, frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    // --fullscreen: the window opens, then covers its monitor.
    if (settings().fullscreen) toggleFullScreen(window);
    opened->set_value(std::string());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

HWND canvasHandle() { return theWindow.load(); }
int outerWidth() { return frameWidth; }
int outerHeight() { return frameHeight; }

int clientWidth() { return theClientWidth; }
int clientHeight() { return theClientHeight; }
void setClientSize(int width, int height) {
    theClientWidth = width;
    theClientHeight = height;
}

void toggleFullScreen(HWND window) {
    if (!fullScreen.toggle(window)) core::reportFailure(lastErrorText("The window cannot be made full screen"));
}

bool isFullScreen() { return fullScreen.isOn(); }

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The update region is taken: a refresh from now on invalidates the
    // window again, and the next paint shows it.
    presentPending.store(false);
    if (dc) {
        // The client area as it is now: a resize's WM_SIZE may still be on
        // its way.
        RECT client;
        if (GetClientRect(window, &client)) setClientSize(client.right, client.bottom);
        CanvasSurface& canvas = canvasSurface();
        std::lock_guard<std::mutex> guard(canvas.displayMutex);
        if (!paintFitted(dc, theClientWidth, theClientHeight, canvas.display.dc, canvas.width, canvas.height))
            core::reportFailure(lastErrorText("The window cannot be painted"));
    }
    EndPaint(window, &ps);
}

}  // namespace win

namespace platform {

bool openWindow(int width, int height, bool centered, const std::string& title, std::string& error) {
    if (!win::createCanvasSurface(width, height, error)) return false;

    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    std::thread thread(win::windowThreadMain, width, height, centered, win::widen(title), &opened);
    error = result.get();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    const DWORD windowThreadId = GetWindowThreadProcessId(win::theWindow.load(), nullptr);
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
    if (!AttachThreadInput(GetCurrentThreadId(), windowThreadId, TRUE))
        core::reportFailure(win::lastErrorText("The keyboard state cannot be shared with the window"));
    // The window thread runs until the process ends.
    thread.detach();
    return true;
}

HWND windowHandle() { return win::theWindow.load(); }
HDC surfaceHandle() { return win::canvasSurface().surface.dc; }

void setTitle(const std::string& utf8Title) {
    // SetWindowText from another thread is handed to the window thread and
    // waits until it has been set.
    if (!SetWindowTextW(win::theWindow.load(), win::widen(utf8Title).c_str()))
        core::reportFailure(win::lastErrorText("The window title cannot be set"));
}

void wakeWindow() {
    HWND window = win::theWindow.load();
    if (!window) return;
    if (win::presentPending.exchange(true)) return;  // a paint is already on its way
    // Invalidated, not sent a message: a thread takes its posted messages
    // before its input, and its paints after it. A request posted for every
    // frame of a program that draws faster than the window paints would
    // always be waiting, and the pointer and keys would never be read.
    if (!InvalidateRect(window, nullptr, FALSE)) {
        win::presentPending.store(false);
        core::reportFailure(win::lastErrorText("The window cannot be asked to repaint"));
    }
}

void endProgram(int exitCode) { _exit(exitCode); }

void sleepFor(double milliseconds) { sleepThisThread(milliseconds); }

void yieldPoint() {}

std::string programPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return "program";
    return win::narrow(path);
}

}  // namespace platform
}  // namespace kit

// The Windows backend's window procedure: the canvas window's messages
// turned into the core's hooks (pointer, keys, close requests, F12, the
// refresh tick) and into painting. Window thread only.
// Depends on Win32, canvas_surface.h, window.h, window_presentation.h and
// message_box.h.
#include <windows.h>
#include <windowsx.h>

#include "../platform.h"
#include "message_box.h"
#include "canvas_surface.h"
#include "window.h"
#include "window_presentation.h"

namespace kit {
namespace win {
namespace {

constexpr WPARAM kSavePictureKey = VK_F12;

// The kit's button mask (bit 0 left, bit 1 right, bit 2 middle) of a mouse
// message's key flags.
unsigned kitButtons(WPARAM flags) {
    unsigned mask = 0;
    if (flags & MK_LBUTTON) mask |= 1u;
    if (flags & MK_RBUTTON) mask |= 2u;
    if (flags & MK_MBUTTON) mask |= 4u;
    return mask;
}

// The open close question back at the centre of the canvas's client area
// (the canvas was resized, maximized or made full screen).
void centreQuestionOn(HWND window) {
    HWND box = closeQuestionBox();
    RECT boxRect, client;
    if (!box || !GetWindowRect(box, &boxRect) || !GetClientRect(window, &client)) return;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int w = boxRect.right - boxRect.left;
    const int h = boxRect.bottom - boxRect.top;
    SetWindowPos(box, nullptr, origin.x + (client.right - w) / 2, origin.y + (client.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTickTimer) core::onTick();
            return 0;
        case WM_ACTIVATE:
            // The canvas brought to the front while the close question is
            // open (a click on it): the question comes to the front again,
            // as a modal question does. Wine without a window manager
            // raises the clicked canvas over the box it owns.
            if (LOWORD(wParam) != WA_INACTIVE && closeQuestionOpen())
                PostMessageW(window, kRaiseQuestionMessage, 0, 0);
            break;
        case kRaiseQuestionMessage:
            platform::raiseCloseQuestion();
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_GETMINMAXINFO: {
            // Windows keeps a captioned window within the screen's size
            // (plus its frame) unless told otherwise; the canvas keeps the
            // size the program asked for even on a smaller screen.
            MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            if (limits->ptMaxTrackSize.x < outerWidth()) limits->ptMaxTrackSize.x = outerWidth();
            if (limits->ptMaxTrackSize.y < outerHeight()) limits->ptMaxTrackSize.y = outerHeight();
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the paint covers the whole client area
        case WM_DPICHANGED: {
            // Moved to a monitor of another density: the size Windows
            // suggests keeps the window's physical size, unless a scale
            // was given.
            if (fixedScale() > 0 || isFullScreen()) return 0;
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            // No mouse capture: like the pointer, a release outside the
            // window goes unseen until the pointer is back over it. The
            // point is read back through the picture's fit.
            {
                const CanvasSurface& canvas = canvasSurface();
                const PicturePoint at = pictureAtClient(clientWidth(), clientHeight(), canvas.width, canvas.height,
                                                        GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                core::onMouse(at.x, at.y, kitButtons(wParam));
            }
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == kSavePictureKey) {
                // The kit's own key: not passed on. Held down, it saves once.
                const bool repeated = (lParam & (LPARAM{1} << 30)) != 0;
                if (message == WM_KEYDOWN && !repeated) core::onSavePicture();
                return 0;
            }
            if (wParam == VK_F11) {
                // The kit's too: full screen on or off.
                if (message == WM_KEYDOWN && !(lParam & (LPARAM{1} << 30))) toggleFullScreen(window);
                return 0;
            }
            core::onKey(static_cast<int>(wParam), message == WM_KEYDOWN);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // Alt+Enter: full screen, as Windows users expect.
            if (wParam == VK_RETURN && (lParam & (LPARAM{1} << 29))) {
                if (message == WM_SYSKEYDOWN && !(lParam & (LPARAM{1} << 30))) toggleFullScreen(window);
                return 0;
            }
            core::onKey(static_cast<int>(wParam), message == WM_SYSKEYDOWN);
            break;  // Alt+F4 and the system menu still work
        case WM_SIZE:
            // Minimized, the program rests until the window is shown again.
            if (wParam == SIZE_MINIMIZED) {
                core::onMinimized(true);
                break;
            }
            if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) core::onMinimized(false);
            // A new size: the picture is fitted to it, and an open question
            // goes back to the canvas's centre.
            setClientSize(LOWORD(lParam), HIWORD(lParam));
            InvalidateRect(window, nullptr, FALSE);
            centreQuestionOn(window);
            break;
        case WM_CLOSE:
            // Closed from the taskbar while minimized: the window comes back
            // to show its question.
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            core::onCloseRequest();  // the core asks; the window stays
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win
}  // namespace kit

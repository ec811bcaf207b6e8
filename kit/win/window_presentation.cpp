// The Windows canvas's presentation (see window_presentation.h): the DPI
// and scale look-ups, the fitted paint, the pointer's mapping and full
// screen. Window thread only, apart from declareDpiAwareness. Depends on
// Win32, picture_fit.h, screen_scale.h and the kit's settings.
#include "window_presentation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "../platform.h"
#include "../program_identity.h"
#include "../screen_scale.h"

namespace kit {
namespace win {
namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using SetProcessDpiAwarenessContextCall = BOOL(WINAPI*)(HANDLE);
using SetProcessDPIAwareCall = BOOL(WINAPI*)();

// Per monitor, version 2: DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));

// Takes the handle of the user32.dll already loaded in the process, which adds no reference, so
// nothing has to be freed. The result is null on a Windows without the call, and callers test it
// before using it.
FARPROC user32Call(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : nullptr;
}

// The screen's horizontal DPI. Failure gives 96, which scaleForDpi turns into scale 1, so the
// result is never 0.
unsigned systemDpi() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

}  // namespace

void declareDpiAwareness() {
    // The older call below runs both when this one is missing and when it returns false.
    if (auto context = reinterpret_cast<SetProcessDpiAwarenessContextCall>(
            reinterpret_cast<void*>(user32Call("SetProcessDpiAwarenessContext"))))
        if (context(kPerMonitorAwareV2)) return;
    if (auto aware = reinterpret_cast<SetProcessDPIAwareCall>(reinterpret_cast<void*>(user32Call("SetProcessDPIAware"))))
        aware();
}

double fixedScale() {
    // Worked out at the first call and kept: later changes to the setting or the environment have
    // no effect, and the complaint below is printed at most once.
    static const double scale = [] {
        const double option = settings().scale;
        if (option > 0) return option;
        const char* environment = std::getenv("NOISE_SCALE");
        if (!environment) return 0.0;
        ScaleSettings s;
        s.environment = std::string(environment);
        const DesktopScale found = desktopScale(s);
        // Any other source means that the variable was set but not usable; 0 then leaves the
        // choice to the DPI.
        if (found.source == ScaleSource::environment) return found.scale;
        std::fprintf(stderr, "%s: %s\n", core::programName().c_str(), found.problem.c_str());
        std::fflush(stderr);
        return 0.0;
    }();
    return scale;
}

double scaleForDpi(unsigned dpi) {
    const double fixed = fixedScale();
    if (fixed > 0) return fixed;
    // 144 DPI gives 1.5; 72 DPI would give 0.75 and is raised to 1. The limits apply to this path
    // only: a fixed scale is returned as it is.
    return std::clamp(dpi / 96.0, 1.0, kLargestScale);
}

double scaleFor(HWND window) {
    // 0 stands for unknown: no window, no such call, or a call that failed. All three end at the
    // system's DPI.
    unsigned dpi = 0;
    if (window)
        if (auto call = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(user32Call("GetDpiForWindow"))))
            dpi = call(window);
    return scaleForDpi(dpi ? dpi : systemDpi());
}

bool paintFitted(HDC target, int clientWidth, int clientHeight, HDC picture, int pictureWidth,
                 int pictureHeight) {
    if (clientWidth == pictureWidth && clientHeight == pictureHeight)
        return BitBlt(target, 0, 0, pictureWidth, pictureHeight, picture, 0, 0, SRCCOPY) != 0;
    const PictureFit fit = fitPicture(pictureWidth, pictureHeight, clientWidth, clientHeight);
    if (fit.empty()) return true;  // nothing to show (a minimized window)
    // The border: the strips round the picture only, so nothing flickers.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Top and bottom span the full width, left and right only the picture's rows, so no pixel is
    // filled twice. With a fit of 800x600 at (100, 0) in a 1000x600 client, the first two are
    // empty and the others cover x 0 to 100 and 900 to 1000.
    const RECT strips[] = {
        {0, 0, clientWidth, fit.y},
        {0, fit.y + fit.height, clientWidth, clientHeight},
        {0, fit.y, fit.x, fit.y + fit.height},
        {fit.x + fit.width, fit.y, clientWidth, fit.y + fit.height},
    };
    for (const RECT& r : strips)
        if (r.right > r.left && r.bottom > r.top) FillRect(target, &r, black);
    // Nearest neighbour at whole ratios: each program pixel an exact
    // block; smooth at any other.
    const int mode = fit.wholeRatio ? COLORONCOLOR : HALFTONE;
    const int previous = SetStretchBltMode(target, mode);
    // Win32 asks for the brush origin to be set after HALFTONE is chosen, or the brush pattern can
    // be misaligned.
    if (mode == HALFTONE) SetBrushOrgEx(target, 0, 0, nullptr);
    const BOOL done = StretchBlt(target, fit.x, fit.y, fit.width, fit.height, picture, 0, 0, pictureWidth,
                                 pictureHeight, SRCCOPY);
    // The mode belongs to the caller's DC, so it is put back; 0 means that setting it failed and
    // there is nothing to restore.
    if (previous) SetStretchBltMode(target, previous);
    return done != 0;
}

PicturePoint pictureAtClient(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, int x,
                             int y) {
    const PictureFit fit = fitPicture(pictureWidth, pictureHeight, clientWidth, clientHeight);
    // Without a fit there is no ratio to divide by, so the point is only clamped: in a
    // 768-pixel-wide picture, x = 900 gives 767. The picture must be at least 1x1, as std::clamp
    // needs ordered limits.
    if (fit.empty()) return PicturePoint{std::clamp(x, 0, pictureWidth - 1), std::clamp(y, 0, pictureHeight - 1)};
    return pictureAt(fit, pictureWidth, pictureHeight, x, y);
}

// In both directions on_ changes before the window calls, because those send messages to the
// window procedure at once, and a handler asking isOn() must see the new state.
bool FullScreen::toggle(HWND window) {
    if (on_) {
        on_ = false;
        // The framed style comes back before the placement. The last call moves and sizes nothing:
        // SWP_FRAMECHANGED makes Windows work out the frame again for the changed style.
        SetWindowLongPtrW(window, GWL_STYLE, style_);
        SetWindowPlacement(window, &placement_);
        return SetWindowPos(window, nullptr, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED) != 0;
    }
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    // Win32 requires the length to be set before the query. Both queries come before any change,
    // so a failure here leaves the window and on_ as they were.
    placement_.length = sizeof placement_;
    if (!GetWindowPlacement(window, &placement_) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return false;
    style_ = GetWindowLongPtrW(window, GWL_STYLE);
    on_ = true;
    // Only the caption, sizing border, system menu and the minimize and maximize boxes go; other
    // bits, such as WS_VISIBLE, stay.
    SetWindowLongPtrW(window, GWL_STYLE, (style_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    // rcMonitor is the whole monitor, taskbar included, in virtual-screen coordinates, so left and
    // top can be negative on a second monitor.
    const RECT& r = monitor.rcMonitor;
    return SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW) != 0;
}

}  // namespace win
}  // namespace kit

// How the Windows canvas window shows the program's picture on today's
// screens: the DPI awareness the process declares, the scale it finds (the
// --scale option, NOISE_SCALE, else the window's DPI / 96), the picture
// fitted into a client area of any size (picture_fit.h: exact blocks at
// whole ratios, smooth otherwise, on a black border), the pointer's way
// back to program pixels, and full screen (F11, Alt+Enter).
//
// Thread rules: the window thread's, except declareDpiAwareness, which is
// called once before any window is made. The calls that Windows 7 lacks
// (GetDpiForWindow, SetProcessDpiAwarenessContext) are looked up at run
// time; without them the system's DPI is used. Depends on Win32 (GDI,
// USER), picture_fit.h and screen_scale.h.
#pragma once

#include <windows.h>

#include "../picture_fit.h"

namespace kit {
namespace win {

// Declares the process DPI aware, per monitor (version 2) where Windows
// knows that, else system-wide, so that Windows does not stretch the
// window as a bitmap; the manifest says the same, and this covers a copy
// run without it.
void declareDpiAwareness();

// The scale given by the --scale option or NOISE_SCALE, or 0 when neither
// is given (or usable: a line on stderr says so, once): then the window
// follows its monitor's DPI.
double fixedScale();

// The scale for `window` (null: the system's, before the window exists):
// fixedScale() when set, else its DPI / 96, never below 1.
double scaleFor(HWND window);

// The scale a DPI (WM_DPICHANGED's) gives: fixedScale() when set, else
// dpi / 96, never below 1.
double scaleForDpi(unsigned dpi);

// Paints the pictureWidth x pictureHeight picture held by `picture` (a
// memory DC) fitted into the clientWidth x clientHeight client area of
// `target`: BitBlt at the program's own size, StretchBlt with
// COLORONCOLOR (nearest, exact blocks) at whole ratios and HALFTONE
// (smooth) at any other, and the border black. False when GDI fails.
bool paintFitted(HDC target, int clientWidth, int clientHeight, HDC picture, int pictureWidth,
                 int pictureHeight);

// The program pixel under client point (x, y) of a client area of
// clientWidth x clientHeight showing the picture fitted.
PicturePoint pictureAtClient(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, int x,
                             int y);

// Full screen as a borderless window over its monitor, and back to where
// and how it was.
class FullScreen {
public:
    bool isOn() const { return on_; }
    // Toggles; false with the system's error when it could not.
    bool toggle(HWND window);

private:
    bool on_ = false;
    LONG_PTR style_ = 0;
    WINDOWPLACEMENT placement_{};
};

}  // namespace win
}  // namespace kit

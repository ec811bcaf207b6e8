// The kit as the expectation tool needs it: the constant kitPi, computed as
// the kit computes it, and the window calls that the frame buffer unit
// refers to. The tool computes pictures in memory only and never opens a
// canvas, so each of those calls ends the tool with a message if reached.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit.h"

const double kitPi = 2 * std::asin(1.0);

namespace {

[[noreturn]] void noCanvas(const char* call) {
    std::fprintf(stderr, "expect: %s needs a canvas, which this tool has none of\n", call);
    std::exit(3);
}

}  // namespace

bool createCanvas(double, double, bool) { noCanvas("createCanvas"); }
HWND canvasWindow() { noCanvas("canvasWindow"); }
HDC canvasSurface() { noCanvas("canvasSurface"); }
bool txLock() { noCanvas("txLock"); }
bool txUnlock() { noCanvas("txUnlock"); }
bool txTextOut(double, double, const char*) { noCanvas("txTextOut"); }
BOOL SetWindowTextA(HWND, const char*) { noCanvas("SetWindowTextA"); }
int SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*,
                      const BITMAPINFO*, UINT) {
    noCanvas("SetDIBitsToDevice");
}

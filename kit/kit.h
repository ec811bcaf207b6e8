// The kit: one canvas per program, of a size in pixels fixed when it is
// created and drawn on from main, in a window that shows it at the
// desktop's scale and at any size the user gives the window (picture_fit.h):
// the program only ever sees its own pixels.
//
// The canvas window lives on a thread of its own, which handles the window's
// events, refreshes the window every 10 ms, tracks the mouse and keyboard and
// asks for confirmation when the user closes the window. Drawing operations
// act on a persistent drawing surface; the window is painted from a display
// buffer that a refresh fills from that surface while the refresh-lock count
// is zero. Every drawing operation holds one process-wide drawing lock.
//
// Colours are 0x00BBGGRR values; kitTransparent means "no pen" or "no fill".
// Floating-point coordinates are truncated toward zero. Every drawing
// operation called before createCanvas ends the process with exit code 1.
//
// On Windows the platform calls (SetDIBitsToDevice, SetWindowTextA,
// GetKeyState) are the system's own; elsewhere the kit provides stand-ins
// with the same names and contracts, so program code is the same everywhere.
//
// Thread rules: every function may be called from any thread; each
// drawing operation takes the drawing lock for its own length. Depends on
// <windows.h> on Windows, on nothing elsewhere.
#pragma once

#include <cstdint>

#ifdef _WIN32
// Only the system's own drawing and window calls are wanted, without the
// min and max macros that would shadow std::min and std::max.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
// Stand-in handles: the canvas window and its drawing surface.
struct KitWindowHandle;
struct KitSurfaceHandle;
using HWND = KitWindowHandle*;
using HDC = KitSurfaceHandle*;

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using UINT = unsigned int;
using BOOL = int;

// The device-independent bitmap description, with the published layout:
// a 40-byte header followed by the colour table.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER must be 40 bytes");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO must be the header and one entry");

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr int VK_SPACE = 0x20;

// Copies rows [startScan, startScan + lineCount) of a bitmap onto the
// surface. The source rectangle (xSrc, ySrc, width, height) is given in the
// bitmap's own coordinates with y counted from its bottom row, as for a
// bottom-up bitmap; it lands with its top-left corner at (xDest, yDest).
// Understands uncompressed 24- and 32-bit bitmaps, bottom-up (positive
// height) and top-down (negative height); rows are padded to 4 bytes.
// Pixels off the surface are clipped. Does not take the drawing lock: the
// caller holds it (txLock). Returns the number of scan lines set, 0 on a
// bad handle or an unsupported format.
int SetDIBitsToDevice(HDC surface, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                      int ySrc, UINT startScan, UINT lineCount, const void* bits,
                      const BITMAPINFO* info, UINT colorUse);

// Sets the canvas window's title; the text is taken as Windows-1251 bytes.
// Returns non-zero once the title bar shows it, zero for a bad handle.
BOOL SetWindowTextA(HWND window, const char* text);

// The state of a key as the canvas window last saw it: while the key is
// down the value is negative (-128, or -127 with the toggle bit), otherwise
// 0 or 1. Keys are Windows virtual-key codes; the kit tracks VK_SPACE,
// letters, digits, Enter and Escape.
SHORT GetKeyState(int virtualKey);
#endif

// A colour in the 0x00BBGGRR layout.
using KitColor = std::uint32_t;
// The transparent value: no pen, no fill.
constexpr KitColor kitTransparent = 0xFFFFFFFFu;

// pi, computed once before main runs as 2 * asin(1).
extern const double kitPi;

// Opens the canvas window of the given client size (truncated to whole
// pixels), centred on the screen when asked, with the program's name as its
// title, and waits until it is shown. The canvas starts black, with a white
// pen of width 1, a white fill, white text without background and the kit's
// default font. Without a usable display it prints one line to stderr and
// ends the process with exit code 1. A second call returns false.
bool createCanvas(double width, double height, bool centered = true);

// The canvas window's handle, or null before createCanvas.
HWND canvasWindow();
// The drawing surface's handle, or null before createCanvas.
HDC canvasSurface();

// Raises the refresh-lock count; from now on refreshes re-show the last
// picture. A change from zero refreshes the window at once first. Returns
// the new count.
int beginDrawing();
// Lowers the refresh-lock count (never below zero); a change to zero
// refreshes the window at once from the drawing surface. Returns the count.
int endDrawing();
// Sleeps for the given milliseconds (0 yields) with the refresh lock
// dropped: the window is refreshed at once and shows the drawing so far.
void canvasSleep(double milliseconds);

// The pointer position in canvas pixels that the window last saw.
double mouseX();
double mouseY();
// The buttons the window last saw held: bit 0 left, bit 1 right, bit 2 middle.
unsigned mouseButtons();

// Sets the pen (lines and outlines) and the text colour; thickness is the
// pen width in pixels (at least 1).
bool txSetColor(KitColor color, double thickness = 1);
// Sets the fill colour used inside ellipses and by txClear.
bool txSetFillColor(KitColor color);
// Fills the whole surface with the fill colour (nothing when transparent).
bool txClear();
// Draws a segment from (x0, y0) to (x1, y1) with the pen: round caps, no
// antialiasing.
bool txLine(double x0, double y0, double x1, double y1);
// Draws the ellipse inscribed in the box (x0, y0)-(x1, y1): filled with the
// fill colour, then outlined with the pen.
bool txEllipse(double x0, double y0, double x1, double y1);
// Draws the disc of the given radius around (x, y) through txEllipse.
bool drawCircle(double x, double y, double radius);
// Selects the text font by family name with a character cell of the given
// height in pixels; width 0 means an average character width of a third of
// the height. weight 0 is normal.
bool txSelectFont(const char* name, double height, double width = 0, int weight = 0,
                  bool italic = false, bool underline = false, bool strikeout = false);
// Draws Windows-1251 text with its top-left corner at (x, y), in the text
// colour and font, without a background box. The transparent text colour is
// shown in black, so that it stays readable on a light canvas.
bool txTextOut(double x, double y, const char* text);
// The colour of one surface pixel, or kitTransparent off the surface.
KitColor txGetPixel(double x, double y);

// Takes the drawing lock (the lock every drawing operation holds); it is
// recursive within one thread. Returns false if the canvas does not exist.
bool txLock();
// Releases the drawing lock taken by txLock.
bool txUnlock();

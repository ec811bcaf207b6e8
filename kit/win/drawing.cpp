// The Windows backend's drawing operations: GDI on the drawing surface's
// memory DC (canvas_surface.h). Every function here runs with the core's
// drawing lock held, except copyDisplay (the display's lock, window thread).
//
// Texts reach this backend as Windows-1251 bytes and go to TextOutA as they
// are, in fonts made with the Cyrillic character set.
// Depends on GDI and canvas_surface.h.
#include <windows.h>

#include <cstring>

#include "../platform.h"
#include "canvas_surface.h"
#include "system_error.h"

namespace kit {
namespace win {

CanvasSurface& canvasSurface() {
    // Never destroyed: the window thread paints from it until the process
    // ends, also while exit() runs the destructors of static objects.
    static CanvasSurface* const theCanvas = new CanvasSurface;
    return *theCanvas;
}

namespace {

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

// Puts the new object `made` in the cache's place `cached`. The old one is
// taken out of the DC first (the stock object `stock` selected in its place),
// since an object still selected into a DC cannot be deleted.
template <typename Handle>
void replaceCached(HDC dc, Handle& cached, Handle made, int stock) {
    SelectObject(dc, GetStockObject(stock));
    if (cached) DeleteObject(cached);
    cached = made;
}

// Selects a pen of the given colour and width (geometric, round caps and
// joins, so a segment covers both its end points), or no pen.
void selectPen(const Pen& pen) {
    CanvasSurface& canvas = canvasSurface();
    HDC dc = canvas.surface.dc;
    SurfaceObjects& o = canvas.objects;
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
        replaceCached(dc, o.pen, made, NULL_PEN);
        o.penColor = pen.color;
        o.penWidth = pen.width;
    }
    SelectObject(dc, o.pen);
}

// The cached solid brush of the given colour; null when it cannot be made.
HBRUSH solidBrush(KitColor color) {
    CanvasSurface& canvas = canvasSurface();
    SurfaceObjects& o = canvas.objects;
    if (!o.brush || o.brushColor != color) {
        HBRUSH made = CreateSolidBrush(color);
        if (!made) {
            core::reportFailure(lastErrorText("The brush cannot be made"));
            return nullptr;
        }
        replaceCached(canvas.surface.dc, o.brush, made, NULL_BRUSH);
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
    CanvasSurface& canvas = canvasSurface();
    SurfaceObjects& o = canvas.objects;
    if (!o.font || !sameFont(o.fontKey, font)) {
        HFONT made = CreateFontA(font.height, font.width, 0, 0, font.weight, font.italic ? TRUE : FALSE,
                                 font.underline ? TRUE : FALSE, font.strikeout ? TRUE : FALSE, RUSSIAN_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 font.family.c_str());
        if (!made) {
            core::reportFailure(lastErrorText("The font cannot be made"));
            return false;
        }
        replaceCached(canvas.surface.dc, o.font, made, SYSTEM_FONT);
        o.fontKey = font;
    }
    SelectObject(canvas.surface.dc, o.font);
    return true;
}

}  // namespace

bool createCanvasSurface(int width, int height, std::string& error) {
    CanvasSurface& canvas = canvasSurface();
    canvas.width = width;
    canvas.height = height;
    return makeSurface(canvas.surface, width, height, error) && makeSurface(canvas.display, width, height, error);
}

}  // namespace win

namespace platform {

void clear(KitColor fill) {
    win::CanvasSurface& canvas = win::canvasSurface();
    HBRUSH brush = win::solidBrush(fill);
    if (!brush) return;
    RECT all{0, 0, canvas.width, canvas.height};
    if (!FillRect(canvas.surface.dc, &all, brush)) core::reportFailure(win::lastErrorText("The canvas cannot be cleared"));
    GdiFlush();
}

void line(int x0, int y0, int x1, int y1, const Pen& pen) {
    HDC dc = win::canvasSurface().surface.dc;
    win::selectPen(pen);
    if (!MoveToEx(dc, x0, y0, nullptr) || !LineTo(dc, x1, y1))
        core::reportFailure(win::lastErrorText("The line cannot be drawn"));
    GdiFlush();
}

void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill) {
    HDC dc = win::canvasSurface().surface.dc;
    win::selectPen(pen);
    HBRUSH brush = fill == kitTransparent ? nullptr : win::solidBrush(fill);
    SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    if (!Ellipse(dc, x0, y0, x1, y1)) core::reportFailure(win::lastErrorText("The ellipse cannot be drawn"));
    GdiFlush();
}

void text(int x, int y, const std::string& text, const Font& font, KitColor color) {
    HDC dc = win::canvasSurface().surface.dc;
    if (!win::selectFont(font)) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    if (!TextOutA(dc, x, y, text.data(), static_cast<int>(text.size())))
        core::reportFailure(win::lastErrorText("The text cannot be drawn"));
    GdiFlush();
}

KitColor pixel(int x, int y) {
    const win::CanvasSurface& canvas = win::canvasSurface();
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return kitTransparent;
    GdiFlush();
    const std::uint32_t word = canvas.surface.bits[static_cast<std::size_t>(y) * canvas.width + x];
    // 0x00RRGGBB to 0x00BBGGRR.
    return ((word >> 16) & 0xFF) | (word & 0xFF00) | ((word & 0xFF) << 16);
}

void copySurfaceToDisplay() {
    win::CanvasSurface& canvas = win::canvasSurface();
    // Flushes the calling thread's batch; the drawing threads flush their
    // own after every operation.
    GdiFlush();
    std::lock_guard<std::mutex> guard(canvas.displayMutex);
    std::memcpy(canvas.display.bits, canvas.surface.bits, canvas.pixelCount() * 4);
}

void copyDisplay(std::uint32_t* pixels) {
    win::CanvasSurface& canvas = win::canvasSurface();
    std::lock_guard<std::mutex> guard(canvas.displayMutex);
    std::memcpy(pixels, canvas.display.bits, canvas.pixelCount() * 4);
}

}  // namespace platform
}  // namespace kit

// The Windows backend's drawing surface and display buffer: memory DCs
// holding 32-bit top-down DIB sections, pixel (x, y) the word
// bits[y * width + x], laid out 0x00RRGGBB.
//
// Thread rules: the drawing surface's DC and its GDI objects are used by
// whichever thread holds the core's drawing lock (usually main). The
// display buffer's DC is used only by the window thread, which paints the
// window from it; its pixels are filled from the surface by plain copies
// under displayMutex, so no DC is ever used by two threads at once. GDI
// batches calls per thread, so every drawing operation flushes its batch
// before it returns: the surface's pixels are then final for whoever
// copies or reads them next. Depends on GDI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "../platform.h"

namespace kit {
namespace win {

struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    std::uint32_t* bits = nullptr;
};

// The GDI objects selected into the drawing surface, kept while the pen,
// fill and font stay the same: programs set the same pen for every segment
// of a frame, and making a GDI pen each time would cost more than the line.
struct SurfaceObjects {
    HPEN pen = nullptr;
    KitColor penColor = 0;
    int penWidth = 0;
    HBRUSH brush = nullptr;
    KitColor brushColor = 0;
    HFONT font = nullptr;
    Font fontKey{};
};

struct CanvasSurface {
    int width = 0;
    int height = 0;
    Surface surface;         // touched only with the core's drawing lock held
    SurfaceObjects objects;  // likewise
    Surface display;         // DC: window thread only; bits: under displayMutex
    std::mutex displayMutex;

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// The one canvas surface of the process.
CanvasSurface& canvasSurface();

// Makes the width x height drawing surface and display buffer, black;
// false with a reason when either cannot be made.
bool createCanvasSurface(int width, int height, std::string& error);

}  // namespace win
}  // namespace kit

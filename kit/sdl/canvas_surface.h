// The canvas's drawing surface and display buffer, shared by the drawing
// operations (called with the core's drawing lock held) and the window
// thread (which paints the window from the display buffer).
//
// Thread rules: the surface with the core's drawing lock held, the display
// buffer under displayMutex, every Cairo call under cairoLock. Depends on
// Cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kit {
namespace sdl {

struct CanvasSurface {
    int width = 0;
    int height = 0;

    // The drawing surface; touched only with the core's drawing lock held.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    // The display buffer, in the surface's own pixel format (xRGB words).
    std::mutex displayMutex;
    std::vector<std::uint32_t> display;
};

// Held around every Cairo call of the kit. Cairo's process-wide caches
// (fonts, patterns) are shared by the main thread's drawing and the window
// thread's boxes; Cairo guards them with atomic operations that race
// checkers cannot follow, and this one lock orders them plainly. Never held
// while waiting for anything else.
std::mutex& cairoLock();

// The one canvas surface of the process.
CanvasSurface& canvasSurface();

// Makes the width x height drawing surface, black, and its display buffer;
// false with a reason when it cannot be allocated.
bool createCanvasSurface(int width, int height, std::string& error);

}  // namespace sdl
}  // namespace kit

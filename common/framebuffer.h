// The program-wide frame buffer of the pixel programs and their frame clock.
//
// A FrameBuffer is a 24-bit device-independent bitmap: three bytes per pixel
// in the order blue, green, red, rows stored back to back from the bottom
// row of the picture up, so pixel (x, y) with y counted from the top starts
// at byte 3 * ((height - 1 - y) * width + x). The width must be a multiple
// of 4 so that every stored row is a whole number of 4-byte words.
#pragma once

#include <cstdint>
#include <string>

#include "kit.h"

struct FrameBuffer {
    std::int32_t width;
    std::int32_t height;
    std::int32_t size;         // width * height * 3
    std::uint8_t* pixels;      // size bytes, never released
    BITMAPINFO header;         // 40-byte header, then one zero colour entry
};

// The one frame buffer of the program.
extern FrameBuffer frameBuffer;

// Frame clock: the clock reading at the end of the previous presentFrame
// (0 before the first), the last frame's duration in milliseconds and the
// last frames-per-second figure shown.
extern std::int32_t lastClock;
extern float frameMs;
extern std::int32_t lastFps;

// Opens the centred canvas of the given size, titles its window and sets up
// the frame buffer (pixels all zero: black). Called once, before the rest.
void createFrameBuffer(int width, int height, const char* title);

// Sets up the frame buffer's fields, storage and header without a canvas.
// createFrameBuffer uses it; so do the tests.
void initFrameBuffer(int width, int height);

// Stores one pixel; each colour keeps its low 8 bits. Positions outside the
// picture wrap: the pixel number ((height - 1 - y) * width + x) is reduced
// to 0 ... width * height - 1, without overflow for any coordinates.
void putPixel(int x, int y, int red, int green, int blue);

// Copies the whole frame onto the canvas surface in one bitmap copy, under
// the drawing lock, then advances the frame clock.
void presentFrame();

// The frame clock's reading: elapsed milliseconds since the process began.
std::int32_t frameClockMs();

// The frame-rate text: "FPS : %i" when showFps (updating lastFps from
// frameMs unless frameMs is zero), otherwise "Rendered in : %f ms.".
std::string frameRateText(bool showFps);

// Draws frameRateText(showFps) at the canvas origin.
void drawFrameRate(bool showFps);

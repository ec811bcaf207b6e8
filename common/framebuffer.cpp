// The frame buffer of the pixel programs, its one bitmap copy onto the
// canvas and the frame clock.
#include "framebuffer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "truncation.h"

FrameBuffer frameBuffer{};
std::int32_t lastClock = 0;
float frameMs = 0.0f;
std::int32_t lastFps = 0;

namespace {

// Milliseconds per second over the clock's ticks per second; the clock
// below ticks in milliseconds.
constexpr double kClockTicksPerSecond = 1000.0;

#ifndef _WIN32
// The process's start as the frame clock sees it: taken during static
// initialisation, before main runs.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
#endif

}  // namespace

std::int32_t frameClockMs() {
#ifdef _WIN32
    // clock() counts elapsed milliseconds from the start of the process here.
    return static_cast<std::int32_t>(std::clock());
#else
    // clock() counts the processor time of all threads here, so measure the
    // elapsed time since the process started instead.
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
#endif
}

void initFrameBuffer(int width, int height) {
    frameBuffer.width = width;
    frameBuffer.height = height;
    frameBuffer.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) *
                                                 static_cast<std::uint32_t>(height) * 3u);
    // Zeroed, so that bytes no writer sets (wavefield's green and red) are
    // black on every platform rather than whatever the heap held before.
    frameBuffer.pixels = new std::uint8_t[static_cast<std::size_t>(frameBuffer.size)]();

    BITMAPINFO& info = frameBuffer.header;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
}

void createFrameBuffer(int width, int height, const char* title) {
    createCanvas(width, height, true);
    SetWindowTextA(canvasWindow(), title);
    initFrameBuffer(width, height);
}

void putPixel(int x, int y, int red, int green, int blue) {
    // Formed in 64 bits: (height - 1 - y) * width + x cannot overflow there
    // for any 32-bit coordinates and sizes up to the 32-bit range.
    const std::int64_t count = static_cast<std::int64_t>(frameBuffer.width) * frameBuffer.height;
    const std::int64_t row = static_cast<std::int64_t>(frameBuffer.height) - 1 - y;
    std::int64_t p = (row * frameBuffer.width + x) % count;
    if (p < 0) p += count;
    std::uint8_t* pixel = frameBuffer.pixels + 3 * p;
    pixel[0] = static_cast<std::uint8_t>(blue);
    pixel[1] = static_cast<std::uint8_t>(green);
    pixel[2] = static_cast<std::uint8_t>(red);
}

void presentFrame() {
    const BITMAPINFOHEADER& h = frameBuffer.header.bmiHeader;
    txLock();
    SetDIBitsToDevice(canvasSurface(), 0, 0, static_cast<DWORD>(h.biWidth),
                      static_cast<DWORD>(h.biHeight), 0, 0, 0, static_cast<UINT>(h.biHeight),
                      frameBuffer.pixels, &frameBuffer.header, DIB_RGB_COLORS);
    txUnlock();

    const std::int32_t now = frameClockMs();
    // The tick difference wraps like the 32-bit clock it comes from.
    const std::int32_t ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                         static_cast<std::uint32_t>(lastClock));
    frameMs = static_cast<float>(static_cast<double>(ticks) * 1000.0 / kClockTicksPerSecond);
    lastClock = frameClockMs();
}

std::string frameRateText(bool showFps) {
    char text[64];
    if (showFps) {
        if (frameMs != 0.0f) {
            // Negative durations (a clock that wrapped) give negative figures;
            // anything beyond the int range is held at its ends.
            lastFps = truncateToInt32(1000.0 / static_cast<double>(frameMs));
        }
        std::snprintf(text, sizeof text, "FPS : %i", static_cast<int>(lastFps));
    } else {
        std::snprintf(text, sizeof text, "Rendered in : %f ms.", static_cast<double>(frameMs));
    }
    return text;
}

void drawFrameRate(bool showFps) { txTextOut(0, 0, frameRateText(showFps).c_str()); }

// Bitmaps for the kit's SetDIBitsToDevice: a header and its pixel bytes,
// rows padded to four bytes, filled so that a byte taken from the wrong place
// shows.
//
// Plain values; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit.h"

namespace support {

struct Bitmap {
    BITMAPINFO info{};
    std::vector<std::uint8_t> bytes;

    // width x |height| pixels of bitCount (24 or 32) bits, top-down when
    // height is negative. Byte i holds i * 7 + 1 (mod 256), padding included,
    // so neighbouring bytes always differ.
    Bitmap(int width, int height, int bitCount) {
        BITMAPINFOHEADER& h = info.bmiHeader;
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bitCount);
        h.biCompression = BI_RGB;
        bytes.resize(static_cast<std::size_t>(stride()) * static_cast<std::size_t>(rows()));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    const BITMAPINFOHEADER& header() const { return info.bmiHeader; }
    int width() const { return info.bmiHeader.biWidth; }
    int height() const { return info.bmiHeader.biHeight; }  // negative: top-down
    int bitCount() const { return info.bmiHeader.biBitCount; }
    int rows() const { return height() < 0 ? -height() : height(); }
    int stride() const { return (width() * (bitCount() / 8) + 3) / 4 * 4; }

    // The first byte (blue) of the pixel at (x, y), y counted from the
    // picture's top whichever way the rows are stored.
    std::uint8_t* pixel(int x, int y) {
        const int stored = height() > 0 ? rows() - 1 - y : y;
        return &bytes[static_cast<std::size_t>(stored) * static_cast<std::size_t>(stride()) +
                      static_cast<std::size_t>(x) * static_cast<std::size_t>(bitCount() / 8)];
    }
};

// A bitmap whose every pixel is coloured by its picture position (blue x,
// green y, red x + y, each mod 256); the padding and the fourth byte of a
// 32-bit pixel hold 0xEE.
inline Bitmap positionColouredBitmap(int width, int height, int bitCount, bool bottomUp) {
    Bitmap b(width, bottomUp ? height : -height, bitCount);
    std::fill(b.bytes.begin(), b.bytes.end(), std::uint8_t{0xEE});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
        }
    return b;
}

// The kit colour (0x00BBGGRR) of pixel (x, y) of positionColouredBitmap.
inline KitColor positionColour(int x, int y) {
    return static_cast<KitColor>(((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x + y) & 0xFF));
}

}  // namespace support

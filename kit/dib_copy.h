// Which bytes of a device-independent bitmap a SetDIBitsToDevice call puts
// where on a surface: pure arithmetic. The core plans each copy with it
// (dib_copy.cpp) and hands the plan to the backend, which copies the bytes
// (platform::putPixels).
//
// Thread rules: a plan is a value; any thread. Depends on kit.h only.
#pragma once

#include <cstdint>

#include "kit.h"

namespace kit {

// The arguments of one SetDIBitsToDevice call that decide the copy.
struct DibCopyRequest {
    int xDest;
    int yDest;
    DWORD width;
    DWORD height;
    int xSrc;
    int ySrc;
    UINT startScan;
    UINT lineCount;
    const void* bits;
    const BITMAPINFOHEADER* header;
};

// The copy onto a surface of a given size. Destination rows r of the
// rectangle in [rowBegin, rowEnd) land on surface row yDest + r, each with
// the columns [columnBegin, columnEnd) of the rectangle, at surface column
// xDest + columnBegin onwards. Every row in between lands (each limit on a
// row is an interval), and every column of those rows comes from inside the
// bitmap, so a backend copies them without further tests.
class DibCopyPlan {
public:
    // Plans the copy; valid() is false for a format the kit does not
    // understand (only uncompressed 24- and 32-bit, bottom-up or top-down,
    // rows padded to 4 bytes) or missing bits.
    DibCopyPlan(const DibCopyRequest& request, int surfaceWidth, int surfaceHeight);

    bool valid() const { return valid_; }
    // Nothing lands on the surface (also true when not valid).
    bool empty() const { return !valid_ || rowBegin_ >= rowEnd_ || columnBegin_ >= columnEnd_; }

    long long rowBegin() const { return rowBegin_; }
    long long rowEnd() const { return rowEnd_; }
    long long columnBegin() const { return columnBegin_; }
    long long columnEnd() const { return columnEnd_; }
    int bytesPerPixel() const { return bytesPerPixel_; }

    // The surface row of rectangle row r, and the surface column of the
    // first copied column.
    long long surfaceRow(long long r) const { return yDest_ + r; }
    long long surfaceColumn() const { return xDest_ + columnBegin_; }

    // The first copied pixel's blue byte in rectangle row r (a row in
    // [rowBegin, rowEnd)); the pixel's green and red bytes follow it.
    const std::uint8_t* sourcePixels(long long r) const;

private:
    long long scanOf(long long r) const;

    bool valid_ = false;
    bool bottomUp_ = true;
    long long xDest_ = 0;
    long long yDest_ = 0;
    long long xSrc_ = 0;
    long long ySrc_ = 0;
    long long rows_ = 0;
    long long firstScan_ = 0;
    long long stride_ = 0;
    int bytesPerPixel_ = 3;
    long long rowBegin_ = 0;
    long long rowEnd_ = 0;
    long long columnBegin_ = 0;
    long long columnEnd_ = 0;
    const std::uint8_t* bits_ = nullptr;
};

}  // namespace kit

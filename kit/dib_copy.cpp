// The bitmap copy's plan (see dib_copy.h), and SetDIBitsToDevice where the
// kit provides it: the handle and the format checked, the copy planned here,
// and the planned pixels put onto the surface by the backend.
//
// Thread rules: SetDIBitsToDevice runs on the thread that holds the drawing
// lock (txLock). Depends on core.h and platform.h.
#include "dib_copy.h"

#include <algorithm>

#include "core.h"
#include "platform.h"

namespace kit {

DibCopyPlan::DibCopyPlan(const DibCopyRequest& request, int surfaceWidth, int surfaceHeight) {
    const BITMAPINFOHEADER* h = request.header;
    if (!h || !request.bits || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RGB ||
        h->biWidth <= 0 || h->biHeight == 0 || (h->biBitCount != 24 && h->biBitCount != 32))
        return;
    valid_ = true;
    bits_ = static_cast<const std::uint8_t*>(request.bits);
    bottomUp_ = h->biHeight > 0;
    const long long bitmapWidth = h->biWidth;
    const long long bitmapHeight = bottomUp_ ? static_cast<long long>(h->biHeight) : -static_cast<long long>(h->biHeight);
    bytesPerPixel_ = h->biBitCount / 8;
    stride_ = (bitmapWidth * bytesPerPixel_ + 3) / 4 * 4;
    xDest_ = request.xDest;
    yDest_ = request.yDest;
    xSrc_ = request.xSrc;
    ySrc_ = request.ySrc;
    rows_ = static_cast<long long>(request.height);
    firstScan_ = static_cast<long long>(request.startScan);
    const long long endScan = firstScan_ + static_cast<long long>(request.lineCount);

    // A row r lands when it is on the surface, inside the bitmap and among
    // the scan lines given. The storage row moves by one per row, so each
    // test is an interval in r, and the rows that land form one run.
    const auto lands = [&](long long r) {
        const long long y = yDest_ + r;
        const long long scan = scanOf(r);
        return y >= 0 && y < surfaceHeight && scan >= 0 && scan < bitmapHeight && scan >= firstScan_ &&
               scan < endScan;
    };
    const long long top = std::max(0LL, -yDest_);
    const long long bottom = std::min(rows_, static_cast<long long>(surfaceHeight) - yDest_);
    rowBegin_ = top;
    while (rowBegin_ < bottom && !lands(rowBegin_)) ++rowBegin_;
    rowEnd_ = rowBegin_;
    while (rowEnd_ < bottom && lands(rowEnd_)) ++rowEnd_;

    columnBegin_ = std::max({0LL, -xDest_, -xSrc_});
    columnEnd_ = std::min({static_cast<long long>(request.width), static_cast<long long>(surfaceWidth) - xDest_,
                           bitmapWidth - xSrc_});
}

long long DibCopyPlan::scanOf(long long r) const {
    // Bottom-up bitmaps count their source rectangle from the bottom row.
    return bottomUp_ ? ySrc_ + (rows_ - 1 - r) : ySrc_ + r;
}

const std::uint8_t* DibCopyPlan::sourcePixels(long long r) const {
    return bits_ + (scanOf(r) - firstScan_) * stride_ + (xSrc_ + columnBegin_) * bytesPerPixel_;
}

}  // namespace kit

#ifndef _WIN32
int SetDIBitsToDevice(HDC surface, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                      UINT colorUse) {
    (void)colorUse;
    if (!surface || surface != canvasSurface() || !bits || !info) return 0;
    const kit::DibCopyPlan plan({xDest, yDest, width, height, xSrc, ySrc, startScan, lineCount, bits, &info->bmiHeader},
                                kit::core::canvasWidth(), kit::core::canvasHeight());
    if (!plan.valid()) return 0;
    if (!plan.empty()) kit::platform::putPixels(plan);
    kit::core::markSurfaceChanged();
    return static_cast<int>(lineCount);
}
#endif

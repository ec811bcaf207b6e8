// The bitmap copy plan against a pixel-by-pixel reading of the copy's
// rules, over a table of edge cases and many random requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitmap.h"
#include "dib_copy.h"

namespace {

// The surface is small, 13 by 9, so that modest offsets already push a rectangle over each of its
// edges.
constexpr int kSurfaceWidth = 13;
constexpr int kSurfaceHeight = 9;
// pixelAt fills only the low 24 bits, so no copied colour can equal this marker, and a pixel
// written by mistake always differs from one left alone.
constexpr std::uint32_t kUntouched = 0xFFFFFFFFu;

using support::Bitmap;

// The tables fill this by position, so the field order must stay as it is.
struct Call {
    int xDest, yDest;
    DWORD width, height;
    int xSrc, ySrc;
    UINT startScan, lineCount;
};

// Packs three bytes with the first in the lowest place. The fourth byte of a 32-bit pixel is left
// out, so both depths compare alike.
std::uint32_t pixelAt(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

// Every rectangle pixel on its own: where it lands and which bytes it takes.
std::vector<std::uint32_t> referenceCopy(const Bitmap& b, const Call& c) {
    std::vector<std::uint32_t> surface(kSurfaceWidth * kSurfaceHeight, kUntouched);
    const long long bpp = b.bitCount() / 8;
    // Rows are padded to a multiple of four bytes: width 5 at 24 bits is 15 bytes, and (15 + 3) /
    // 4 * 4 gives 16.
    const long long stride = (b.width() * bpp + 3) / 4 * 4;
    const long long rows = b.rows();
    for (long long r = 0; r < static_cast<long long>(c.height); ++r) {
        for (long long col = 0; col < static_cast<long long>(c.width); ++col) {
            const long long x = c.xDest + col;
            const long long y = c.yDest + r;
            // Scan lines of a bottom-up bitmap count from its bottom row, so the top row of the
            // rectangle takes the highest one: with height 9 and ySrc 0, r = 0 reads scan 8 and r
            // = 8 reads scan 0. Top-down bitmaps count along with r.
            const long long scan = b.height() > 0 ? c.ySrc + (static_cast<long long>(c.height) - 1 - r) : c.ySrc + r;
            const long long sx = c.xSrc + col;
            if (x < 0 || x >= kSurfaceWidth || y < 0 || y >= kSurfaceHeight) continue;
            if (scan < 0 || scan >= rows || sx < 0 || sx >= b.width()) continue;
            // The bits start at scan line startScan, which is why the offset below subtracts it.
            // With startScan 3 and lineCount 4 only scans 3 to 6 are copied, and scan 3 is read
            // from byte 0.
            if (scan < c.startScan || scan >= static_cast<long long>(c.startScan) + c.lineCount) continue;
            surface[static_cast<std::size_t>(y * kSurfaceWidth + x)] =
                pixelAt(b.bytes.data() + (scan - c.startScan) * stride + sx * bpp);
        }
    }
    return surface;
}

// Carries out the plan as a caller would, trusting its clipped ranges, so a wrong range or pointer
// shows up as a difference from referenceCopy.
std::vector<std::uint32_t> plannedCopy(const Bitmap& b, const Call& c) {
    std::vector<std::uint32_t> surface(kSurfaceWidth * kSurfaceHeight, kUntouched);
    const kit::DibCopyPlan plan({c.xDest, c.yDest, c.width, c.height, c.xSrc, c.ySrc, c.startScan, c.lineCount,
                                 b.bytes.data(), &b.header()},
                                kSurfaceWidth, kSurfaceHeight);
    EXPECT_TRUE(plan.valid());
    // An empty plan is still a valid one; the untouched surface must then match the reference too.
    if (plan.empty()) return surface;
    for (long long r = plan.rowBegin(); r < plan.rowEnd(); ++r) {
        const std::uint8_t* p = plan.sourcePixels(r);
        // sourcePixels already points at the first column kept, so col counts from zero and p
        // advances by one pixel per step.
        for (long long col = 0; col < plan.columnEnd() - plan.columnBegin(); ++col) {
            const long long x = plan.surfaceColumn() + col;
            const long long y = plan.surfaceRow(r);
            EXPECT_TRUE(x >= 0 && x < kSurfaceWidth && y >= 0 && y < kSurfaceHeight) << x << "," << y;
            surface[static_cast<std::size_t>(y * kSurfaceWidth + x)] = pixelAt(p);
            p += plan.bytesPerPixel();
        }
    }
    return surface;
}

TEST(DibCopyPlan, EdgeCasesLandLikeThePixelByPixelCopy) {
    struct Case {
        const char* what;
        int bitmapWidth, bitmapHeight, bitCount;
        Call call;
    };
    // Only inputs are listed; the expected surface comes from referenceCopy. For the case clipped
    // on the left and top, the first visible pixel is column 4 of row 3, which is scan 8 - 3 = 5.
    const Case cases[] = {
        {"whole bottom-up bitmap", 13, 9, 24, {0, 0, 13, 9, 0, 0, 0, 9}},
        {"whole top-down bitmap", 13, -9, 24, {0, 0, 13, 9, 0, 0, 0, 9}},
        {"32-bit pixels", 5, 4, 32, {2, 3, 5, 4, 0, 0, 0, 4}},
        {"rows padded: width 5 at 24 bits", 5, 3, 24, {1, 1, 5, 3, 0, 0, 0, 3}},
        {"clipped on the left and top", 13, 9, 24, {-4, -3, 13, 9, 0, 0, 0, 9}},
        {"clipped on the right and bottom", 13, 9, 24, {6, 5, 13, 9, 0, 0, 0, 9}},
        {"source rectangle inside the bitmap", 10, 8, 24, {1, 2, 4, 3, 3, 2, 0, 8}},
        {"source rectangle beyond the bitmap", 6, 5, 24, {0, 0, 9, 8, 2, 1, 0, 5}},
        {"negative source origin", 6, 5, 24, {0, 0, 9, 8, -2, -1, 0, 5}},
        {"a band of scan lines", 13, 9, 24, {0, 0, 13, 9, 0, 0, 3, 4}},
        {"a band of top-down scan lines", 13, -9, 24, {0, 0, 13, 9, 0, 0, 2, 5}},
        {"nothing on the surface", 13, 9, 24, {20, 0, 13, 9, 0, 0, 0, 9}},
        {"no scan lines", 13, 9, 24, {0, 0, 13, 9, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bitmap b(c.bitmapWidth, c.bitmapHeight, c.bitCount);
        EXPECT_EQ(plannedCopy(b, c.call), referenceCopy(b, c.call)) << c.what;
    }
}

TEST(DibCopyPlan, RandomRequestsLandLikeThePixelByPixelCopy) {
    // The fixed seed repeats the same requests on each run, so a reported round can be found
    // again.
    std::mt19937 random(20261222);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 3000; ++round) {
        const int w = pick(1, 16);
        // Size and sign are drawn apart, so the height is never zero, which the plan refuses.
        const int h = pick(1, 12) * (pick(0, 1) ? 1 : -1);
        const Bitmap b(w, h, pick(0, 1) ? 24 : 32);
        const int rows = h < 0 ? -h : h;
        // Braces evaluate the draws from left to right, keeping the sequence fixed. The ranges
        // reach past both ends of the surface and bitmap, and include empty rectangles and bands.
        const Call call{pick(-8, 14),
                        pick(-8, 10),
                        static_cast<DWORD>(pick(0, 18)),
                        static_cast<DWORD>(pick(0, 14)),
                        pick(-4, 12),
                        pick(-4, 12),
                        static_cast<UINT>(pick(0, rows)),
                        static_cast<UINT>(pick(0, rows))};
        // The bits hold lineCount scan lines from startScan on.
        if (static_cast<int>(call.startScan + call.lineCount) > rows) continue;
        ASSERT_EQ(plannedCopy(b, call), referenceCopy(b, call)) << "round " << round;
    }
}

TEST(DibCopyPlan, RefusesFormatsTheKitDoesNotUnderstand) {
    Bitmap b(4, 4, 24);
    const auto planWith = [&](const BITMAPINFOHEADER& h, const void* bits) {
        return kit::DibCopyPlan({0, 0, 4, 4, 0, 0, 0, 4, bits, &h}, kSurfaceWidth, kSurfaceHeight);
    };
    // The unchanged header must pass first; otherwise the refusals below would prove nothing.
    EXPECT_TRUE(planWith(b.header(), b.bytes.data()).valid());
    EXPECT_FALSE(planWith(b.header(), nullptr).valid());
    BITMAPINFOHEADER h = b.header();
    h.biBitCount = 8;
    EXPECT_FALSE(planWith(h, b.bytes.data()).valid());
    // Starting again from the good header leaves one wrong field at a time, so each refusal has a
    // single cause.
    h = b.header();
    h.biCompression = 1;
    EXPECT_FALSE(planWith(h, b.bytes.data()).valid());
    h = b.header();
    h.biHeight = 0;
    EXPECT_FALSE(planWith(h, b.bytes.data()).valid());
    h = b.header();
    // A negative height marks a top-down bitmap, but a negative width has no such meaning.
    h.biWidth = -4;
    EXPECT_FALSE(planWith(h, b.bytes.data()).valid());
    h = b.header();
    h.biSize = 12;
    EXPECT_FALSE(planWith(h, b.bytes.data()).valid());
}

}  // namespace

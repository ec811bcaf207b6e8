// The upscaler: cell samples, sample bytes, placement, the later cell at
// shared edges and the bytes a frame writes (whole frames against the
// reference: field_equality_test).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "field.h"
#include "framebuffer.h"

namespace {

// The 800 x 600 frame buffer, set up once for the whole test program.
std::uint8_t* pictureBytes() {
    static const bool ready = (initFrameBuffer(kPictureWidth, kPictureHeight), true);
    (void)ready;
    return frameBuffer.pixels;
}

// ---------------------------------------------------------------- fractions and bytes

TEST(CellFractions, AreAccumulatedInSinglePrecision) {
    const float expected[kCellSamples] = {0.0f,         0.100000001f, 0.200000003f, 0.300000012f,
                                          0.400000006f, 0.5f,         0.600000024f, 0.700000048f,
                                          0.800000072f, 0.900000095f, 1.000000119f};
    const std::array<float, kCellSamples> fractions = cellFractions();
    for (int n = 0; n < kCellSamples; ++n) {
        EXPECT_EQ(fractions[n], expected[n]) << n;
    }
    EXPECT_GT(fractions[10], 1.0f);
}

struct ByteCase {
    long double s;
    std::uint8_t byte;
};

TEST(SampleByte, KeepsTheLowEightBitsOfTheTruncatedValue) {
    const ByteCase cases[] = {
        {0.0L, 0},
        {9.999999L, 9},
        {255.99L, 255},
        {256.0L, 0},
        {257.5L, 1},
        {-0.5L, 0},
        {-1.0L, 255},
        {-1.5L, 255},
        {-255.0L, 1},
        {-256.0L, 0},
        {-256.9L, 0},
        {4611686018427387905.0L, 1},    // 2^62 + 1
        {-4611686018427387905.0L, 255},
        {1e30L, 0},                      // a multiple of 256
        {std::numeric_limits<long double>::infinity(), 0},
        {-std::numeric_limits<long double>::infinity(), 0},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(sampleByte(c.s), c.byte) << static_cast<double>(c.s);
    }
}

// ---------------------------------------------------------------- one cell

struct CellCase {
    const char* name;
    std::int32_t p00, p01, p10, p11;
    bool alongRows;  // true: the bytes run across a row (over sample columns)
    std::uint8_t bytes[kCellSamples];
};

TEST(CellSampleBytes, EdgeCasesOfOneCell) {
    const CellCase cases[] = {
        {"10 to 0 across", 10, 10, 0, 0, true, {10, 8, 7, 6, 5, 5, 3, 2, 1, 0, 0}},
        {"10 to 0 down", 10, 0, 10, 0, false, {10, 9, 8, 7, 6, 5, 3, 2, 1, 0, 0}},
        {"-256 to 256 down", -256, 256, -256, 256, false,
         {0, 52, 103, 154, 205, 0, 51, 102, 153, 204, 0}},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CellSampleBytes bytes = cellSampleBytes(c.p00, c.p01, c.p10, c.p11);
        // The profile is the same in every row (or column) of the cell.
        for (int other = 0; other < kCellSamples; ++other) {
            for (int n = 0; n < kCellSamples; ++n) {
                const std::uint8_t got = c.alongRows ? bytes[n][other] : bytes[other][n];
                ASSERT_EQ(got, c.bytes[n]) << "sample " << n << " in line " << other;
            }
        }
    }
}

TEST(CellSampleBytes, CornersAreTheCornerValues) {
    const CellSampleBytes bytes = cellSampleBytes(-3, 77, 200, -256);
    EXPECT_EQ(bytes[0][0], 253);  // p00 = -3
    // The far corners lie a little beyond the cell (fraction 1.000000119),
    // which moves none of these values across a whole number.
    EXPECT_EQ(bytes[0][10], 77);   // p01, truncated from 77.0000095
    EXPECT_EQ(bytes[10][0], 200);  // p10, truncated from 200.0000242
}

// Corner values over the whole 32-bit range: the differences do not fit in
// 32 bits and must still come out as defined.
TEST(CellSampleBytes, ExtremeCornersStayDefined) {
    const CellSampleBytes bytes = cellSampleBytes(INT_MIN, INT_MAX, INT_MAX, INT_MIN);
    EXPECT_EQ(bytes[0][0], 0);  // INT_MIN = -2^31, a multiple of 256
    // One step down: a = -2^31 + (2^32 - 1) * 0.100000001 = -1717986912.1,
    // rounded to the float -1717986944 = -13421773 * 128, low byte 128. A
    // difference wrapped to 32 bits (-1) would give -2^31 and byte 0.
    EXPECT_EQ(bytes[0][1], 128);
    // Halfway across the top edge: s = -2^31 + (2^31 + 2^31) * 0.5 = 0, with
    // b = 2^31 - 1 rounded to the float 2^31.
    EXPECT_EQ(bytes[5][0], 0);
}

// ---------------------------------------------------------------- placement

struct PlacementCase {
    int xx, yy;
    std::int32_t offset;
};

TEST(PlacementOffset, MapsSamplePositionsToBlueBytes) {
    const PlacementCase cases[] = {
        {1, 0, 1439997}, {799, 0, 1437603}, {0, 1, 1437600},
        {799, 599, 3},   {400, 300, 718800}, {0, 599, 2400},
    };
    for (const PlacementCase& c : cases) {
        EXPECT_EQ(placementOffset(c.xx, c.yy), c.offset) << c.xx << "," << c.yy;
    }
}

// ---------------------------------------------------------------- whole frames

// Where the byte of sample position (xx, yy) lies on the canvas: sample
// columns 1 ... 799 are mirrored to canvas column 800 - xx of row yy, and
// sample column 0 lands at canvas column 0 of row yy - 1. The offset is
// that canvas pixel's blue byte in the bottom-up layout.
std::int32_t canvasBlueOffset(int xx, int yy) {
    const int x = xx == 0 ? 0 : kPictureWidth - xx;
    const int y = xx == 0 ? yy - 1 : yy;
    return 3 * ((kPictureHeight - 1 - y) * kPictureWidth + x);
}

std::vector<std::int32_t> pseudoRandomField(std::uint32_t seed, std::int64_t low, std::int64_t high) {
    std::vector<std::int32_t> values(kCellCount);
    std::uint32_t state = seed;
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    for (std::int32_t& v : values) {
        state = state * 1664525u + 1013904223u;
        const std::uint64_t wide = (static_cast<std::uint64_t>(state) << 32) ^ (state * 2654435761u);
        v = static_cast<std::int32_t>(low + static_cast<std::int64_t>(wide % span));
    }
    return values;
}

// Fields built so that the two cells sharing an edge disagree there; the
// byte left behind must be the later cell's.
TEST(UpscaleField, LaterCellWinsAtSharedEdges) {
    struct EdgeCase {
        const char* name;
        int field;  // 0: 20 in even columns, 10 in odd; 1: 20 in row 59,
                    // 10 elsewhere; 2: 20 in column 79, 10 elsewhere
        int xx, yy;
        std::uint8_t byte;
    };
    const EdgeCase cases[] = {
        {"column edge 10: cell 1 at fx 0, not cell 0's 9.9999988", 0, 10, 5, 10},
        {"column edge 790: cell 79, not cell 78", 0, 790, 5, 10},
        {"inside a cell", 0, 5, 5, 15},
        {"row 0: cell row 59 at fy 1.000000119", 1, 5, 0, 9},
        {"row edge 590: cell row 59 at fy 0", 1, 5, 590, 20},
        {"inside the last cell row", 1, 5, 595, 15},
        {"column 0: cell 79 at fx 1.000000119", 2, 0, 5, 9},
        {"inside the last cell column", 2, 795, 5, 15},
    };
    std::vector<std::int32_t> fields[3];
    for (auto& f : fields) f.assign(kCellCount, 10);
    for (int k = 0; k < kCellCount; ++k) {
        const int gx = k % kGridColumns, gy = k / kGridColumns;
        if (gx % 2 == 0) fields[0][k] = 20;
        if (gy == 59) fields[1][k] = 20;
        if (gx == 79) fields[2][k] = 20;
    }
    std::uint8_t* const pixels = pictureBytes();
    for (const EdgeCase& c : cases) {
        upscaleField(fields[c.field].data());
        EXPECT_EQ(pixels[canvasBlueOffset(c.xx, c.yy)], c.byte) << c.name;
    }
}

// Two runs over different fillings: every blue byte except pixel 0's is
// written (it comes out the same), and nothing else changes.
TEST(UpscaleField, WritesOnlyBlueBytesAndNeverPixelZero) {
    const std::vector<std::int32_t> values = pseudoRandomField(3u, -256, 256);
    std::uint8_t* const pixels = pictureBytes();
    std::vector<std::uint8_t> frames[2];
    const std::uint8_t sentinels[2] = {0x00, 0xFF};
    for (int run = 0; run < 2; ++run) {
        std::memset(pixels, sentinels[run], static_cast<std::size_t>(kPictureBytes));
        upscaleField(values.data());
        frames[run].assign(pixels, pixels + kPictureBytes);
    }
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(frames[run][0], sentinels[run]) << "pixel 0's blue byte";
    }
    for (std::int32_t offset = 0; offset < kPictureBytes; ++offset) {
        if (offset % 3 == 0 && offset != 0) {
            ASSERT_EQ(frames[0][offset], frames[1][offset]) << "blue byte " << offset << " unwritten";
        } else {
            for (int run = 0; run < 2; ++run) {
                ASSERT_EQ(frames[run][offset], sentinels[run]) << "byte " << offset << " written";
            }
        }
    }
}

}  // namespace

// The frame buffer's layout, its pixel wrapping and the frame-rate texts;
// none of these need a window.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "framebuffer.h"

namespace {

// The frame buffer is program-wide; every test starts from a fresh one.
class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override { setUp(768, 512); }
    void TearDown() override { delete[] frameBuffer.pixels; frameBuffer.pixels = nullptr; }

    void setUp(int width, int height) {
        delete[] frameBuffer.pixels;
        initFrameBuffer(width, height);
        std::memset(frameBuffer.pixels, 0, static_cast<std::size_t>(frameBuffer.size));
    }

    // The byte offset of the one pixel putPixel(x, y) changed, or -1.
    static long changedOffset() {
        long found = -1;
        for (long i = 0; i < frameBuffer.size; i += 3) {
            if (frameBuffer.pixels[i] || frameBuffer.pixels[i + 1] || frameBuffer.pixels[i + 2]) {
                if (found >= 0) return -2;  // more than one pixel changed
                found = i;
            }
        }
        return found;
    }

    static long offsetOf(int x, int y) {
        std::memset(frameBuffer.pixels, 0, static_cast<std::size_t>(frameBuffer.size));
        putPixel(x, y, 1, 2, 3);
        return changedOffset();
    }
};

TEST_F(FrameBufferTest, HeaderHasThePublishedLayout) {
    EXPECT_EQ(frameBuffer.width, 768);
    EXPECT_EQ(frameBuffer.height, 512);
    EXPECT_EQ(frameBuffer.size, 768 * 512 * 3);

    // Little-endian fields in the published order, then four zero bytes.
    const std::vector<unsigned char> expected = {
        40, 0, 0, 0,           // biSize
        0x00, 0x03, 0, 0,      // biWidth 768
        0x00, 0x02, 0, 0,      // biHeight 512 (bottom-up)
        1, 0,                  // biPlanes
        24, 0,                 // biBitCount
        0, 0, 0, 0,            // biCompression BI_RGB
        0, 0, 0, 0,            // biSizeImage
        0, 0, 0, 0,            // biXPelsPerMeter
        0, 0, 0, 0,            // biYPelsPerMeter
        0, 0, 0, 0,            // biClrUsed
        0, 0, 0, 0,            // biClrImportant
        0, 0, 0, 0,            // the colour-table entry
    };
    ASSERT_EQ(sizeof frameBuffer.header, expected.size());
    std::vector<unsigned char> actual(expected.size());
    std::memcpy(actual.data(), &frameBuffer.header, actual.size());
    EXPECT_EQ(actual, expected);
}

TEST_F(FrameBufferTest, StartsBlackEvenOnMemoryThatWasUsedBefore) {
    // Leave a freed frame of the same size full of bytes, so the next
    // frame buffer is likely to reuse that memory.
    delete[] frameBuffer.pixels;
    frameBuffer.pixels = nullptr;
    {
        std::vector<std::uint8_t> used(64u * 48u * 3u, 0xAB);
        ASSERT_EQ(used[1234], 0xAB);
    }
    initFrameBuffer(64, 48);
    long nonZero = 0;
    for (long i = 0; i < frameBuffer.size; ++i) nonZero += frameBuffer.pixels[i] != 0;
    EXPECT_EQ(nonZero, 0);
}

TEST_F(FrameBufferTest, PutPixelStoresBlueGreenRedAtTheBottomUpOffset) {
    putPixel(0, 0, 10, 20, 30);
    EXPECT_EQ(frameBuffer.pixels[1177344], 30);
    EXPECT_EQ(frameBuffer.pixels[1177345], 20);
    EXPECT_EQ(frameBuffer.pixels[1177346], 10);

    putPixel(767, 511, 40, 50, 60);
    EXPECT_EQ(frameBuffer.pixels[2301], 60);
    EXPECT_EQ(frameBuffer.pixels[2302], 50);
    EXPECT_EQ(frameBuffer.pixels[2303], 40);
}

TEST_F(FrameBufferTest, PositionsOutsideThePictureWrap) {
    const int w = 768;
    const int h = 512;
    struct Case {
        int x, y;      // position given
        int sameX, sameY;  // position it must land on
    };
    const Case cases[] = {
        {5, -1, 5, h - 1},          // y = -1 is the bottom row
        {5, h, 5, 0},               // y = height is the top row
        {w, 7, 0, 6},               // x = width is column 0 of the row above
        {-1, 7, w - 1, 8},          // x = -1 is the last column of the row below
        {w, 0, 0, h - 1},           // off the top row: column 0 of the bottom row
        {-1, h - 1, w - 1, 0},      // and back the other way
        {3 * w + 2, 10, 2, 7},      // three rows up
        {2, 10 + 5 * h, 2, 10},     // whole pictures away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "putPixel(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(offsetOf(c.x, c.y), offsetOf(c.sameX, c.sameY));
        EXPECT_GE(offsetOf(c.x, c.y), 0);
    }
}

TEST_F(FrameBufferTest, ExtremeCoordinatesStayInsideThePixels) {
    const int extremes[] = {INT_MIN, INT_MIN + 1, -769, -1, 0, 1, 511, 512, 767, 768, INT_MAX - 1, INT_MAX};
    for (int x : extremes) {
        for (int y : extremes) {
            SCOPED_TRACE(testing::Message() << "putPixel(" << x << ", " << y << ")");
            const long offset = offsetOf(x, y);
            ASSERT_GE(offset, 0);
            ASSERT_LE(offset, frameBuffer.size - 3);
        }
    }
    // And the position is the true non-negative remainder of the pixel number.
    const long long count = 768LL * 512;
    const long long p = ((512LL - 1 - INT_MIN) * 768 + INT_MAX) % count;
    EXPECT_EQ(offsetOf(INT_MAX, INT_MIN), 3 * ((p + count) % count));
}

TEST_F(FrameBufferTest, ColoursKeepTheirLowEightBits) {
    struct Case {
        int given;
        int stored;
    };
    const Case cases[] = {{0, 0}, {255, 255}, {256, 0}, {-1, 255}, {300, 44}, {-256, 0}, {INT_MIN, 0}, {INT_MAX, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const long at = 3L * ((511 - 100) * 768 + 100);
        // Each channel on its own, the other two held at a marker value.
        putPixel(100, 100, c.given, 7, 9);
        EXPECT_EQ(frameBuffer.pixels[at + 2], c.stored);
        putPixel(100, 100, 7, c.given, 9);
        EXPECT_EQ(frameBuffer.pixels[at + 1], c.stored);
        putPixel(100, 100, 7, 9, c.given);
        EXPECT_EQ(frameBuffer.pixels[at + 0], c.stored);
        EXPECT_EQ(frameBuffer.pixels[at + 1], 9);
        EXPECT_EQ(frameBuffer.pixels[at + 2], 7);
    }
}

TEST(FrameRateText, FramesPerSecondFromTheLastFrameTime) {
    struct Case {
        float ms;
        const char* text;
    };
    const Case cases[] = {{16, "FPS : 62"}, {1000, "FPS : 1"}, {1500, "FPS : 0"}, {0.5f, "FPS : 2000"}, {-4, "FPS : -250"}};
    for (const Case& c : cases) {
        frameMs = c.ms;
        EXPECT_EQ(frameRateText(true), c.text);
    }
}

TEST(FrameRateText, ZeroFrameTimeRepeatsThePreviousFigure) {
    lastFps = 0;
    frameMs = 0;
    EXPECT_EQ(frameRateText(true), "FPS : 0");  // nothing computed yet
    frameMs = 16;
    EXPECT_EQ(frameRateText(true), "FPS : 62");
    frameMs = 0;
    EXPECT_EQ(frameRateText(true), "FPS : 62");
    EXPECT_EQ(lastFps, 62);
}

TEST(FrameRateText, RenderTimeHasSixDecimalsAndLeavesTheFigureAlone) {
    lastFps = 7;
    frameMs = 16;
    EXPECT_EQ(frameRateText(false), "Rendered in : 16.000000 ms.");
    frameMs = 0.25f;
    EXPECT_EQ(frameRateText(false), "Rendered in : 0.250000 ms.");
    EXPECT_EQ(lastFps, 7);
}

TEST(FrameRateText, TinyFrameTimesDoNotOverflowTheFigure) {
    frameMs = 1e-30f;
    EXPECT_EQ(frameRateText(true), "FPS : 2147483647");
    frameMs = -1e-30f;
    EXPECT_EQ(frameRateText(true), "FPS : -2147483648");
}

TEST(FrameClock, CountsElapsedMillisecondsFromTheProcessStart) {
    const std::int32_t first = frameClockMs();
    EXPECT_GE(first, 0);
    // Processor time would barely move while sleeping; elapsed time does.
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const std::int32_t second = frameClockMs();
    EXPECT_GE(second - first, 45);
    EXPECT_LT(second - first, 10000);
}

}  // namespace

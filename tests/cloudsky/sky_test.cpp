// Unit tests of the cloud sky's colour ramp and of painting a noise field
// into the frame buffer.
#include "sky.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framebuffer.h"

namespace {

// Each row is worked out from 180 + 55 * v / 256 for green and 230 + 26 * v / 256 for blue, cut to
// whole numbers. For v = 64 green is 180 + 13.75, giving 193, and blue 230 + 6.5, giving 236.
TEST(SkyColor, RampTable) {
    struct Case {
        int v, red, green, blue;
    };
    const Case cases[] = {
        {0, 0, 180, 230},     {64, 64, 193, 236},   {128, 128, 207, 243},
        {192, 192, 221, 249}, {247, 247, 233, 255}, {255, 255, 234, 255},
    };
    for (const Case& c : cases) {
        const SkyColor got = skyColor(static_cast<std::uint8_t>(c.v));
        EXPECT_EQ(got.red, c.red) << "v=" << c.v;
        EXPECT_EQ(got.green, c.green) << "v=" << c.v;
        EXPECT_EQ(got.blue, c.blue) << "v=" << c.v;
    }
}

// Walks the whole byte range, so the upper bounds hold for every input: even v = 255 adds only 54
// to green and 25 to blue, giving 234 and 255.
TEST(SkyColor, EqualsIntegerFormsAndNeedsNoClamping) {
    for (int v = 0; v < 256; ++v) {
        const SkyColor got = skyColor(static_cast<std::uint8_t>(v));
        EXPECT_EQ(got.red, v);
        EXPECT_EQ(got.green, 180 + 55 * v / 256) << "v=" << v;
        EXPECT_EQ(got.blue, 230 + 26 * v / 256) << "v=" << v;
        EXPECT_LE(got.green, 255);
        EXPECT_LE(got.blue, 255);
    }
}

TEST(PaintSky, SampleLandsAtItsCanvasPixel) {
    initFrameBuffer(kSkyWidth, kSkyHeight);
    std::vector<std::uint8_t> field(static_cast<std::size_t>(kSkyWidth * kSkyHeight));
    for (int y = 0; y < kSkyHeight; ++y) {
        for (int x = 0; x < kSkyWidth; ++x) {
            // Neighbours differ by 7 across and 13 down, modulo 248, so a picture shifted by one
            // pixel cannot match. Red equals the sample, so unequal samples have unequal colours.
            field[static_cast<std::size_t>(y * kSkyWidth + x)] = static_cast<std::uint8_t>((x * 7 + y * 13) % 248);
        }
    }
    paintSky(field.data());
    int mismatches = 0;
    // Both loops stop after five mismatches, or one wrong row order would log a failure for nearly
    // every pixel.
    for (int y = 0; y < kSkyHeight && mismatches < 5; ++y) {
        for (int x = 0; x < kSkyWidth && mismatches < 5; ++x) {
            const SkyColor c = skyColor(field[static_cast<std::size_t>(y * kSkyWidth + x)]);
            // Bottom-up rows, blue first: the top canvas row is stored last.
            const std::uint8_t* p = frameBuffer.pixels + 3 * ((kSkyHeight - 1 - y) * kSkyWidth + x);
            if (p[0] != c.blue || p[1] != c.green || p[2] != c.red) {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") holds " << int{p[2]} << "," << int{p[1]}
                              << "," << int{p[0]};
            }
        }
    }
    // The very first stored bytes are the bottom-left pixel: the last field row.
    const SkyColor bottomLeft = skyColor(field[static_cast<std::size_t>((kSkyHeight - 1) * kSkyWidth)]);
    EXPECT_EQ(frameBuffer.pixels[2], bottomLeft.red);
}

}  // namespace

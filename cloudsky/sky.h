// The cloud sky's colouring: a noise value from sky blue (0, 180, 230) for
// 0 to near white (247, 233, 255) for 247, painted into the frame buffer.
#pragma once

#include <cstdint>

constexpr int kSkyWidth = 768;
constexpr int kSkyHeight = 512;

struct SkyColor {
    int red;
    int green;
    int blue;
};

// The colour of noise value v: red = v, green = 180 + floor(55 v / 256),
// blue = 230 + floor(26 v / 256), computed in floating point (v as a float,
// times 26.0f or 55.0f, / 256.0 + 230.0 or 180.0, truncated), which is exact
// for every byte. Every channel lies in 0 ... 255.
SkyColor skyColor(std::uint8_t v);

// Colours the kSkyWidth x kSkyHeight noise field (sample (x, y) at index
// y * kSkyWidth + x) into the frame buffer, sample (x, y) at canvas pixel
// (x, y), y from the top: the same bytes as putPixel with skyColor for every
// sample. The frame buffer must already be set up at that size.
void paintSky(const std::uint8_t* field);

// paintSky for the field rows rowBegin ... rowEnd - 1 only, writing each
// into its stored row of the frame buffer directly from a table of the 256
// colours. Disjoint bands of rows may be painted by several threads at once.
void paintSkyRows(const std::uint8_t* field, int rowBegin, int rowEnd);

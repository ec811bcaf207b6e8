// The straightforward wave field: one sine per cell and the cell-by-cell
// upscaler in extended precision.
#include <array>
#include <cmath>
#include <cstdint>

#include "field.h"
#include "framebuffer.h"
#include "kit.h"
#include "reference.h"

namespace {

// The angle is formed in long double but rounded to double before the sine, and the cast truncates
// toward zero, so results lie in -256 ... 256.
std::int32_t wave(std::int64_t degrees) {
    const long double angle = static_cast<long double>(degrees) / 180 * kitPi;
    const double sine = std::sin(static_cast<double>(angle));
    return static_cast<std::int32_t>(256 * sine);
}

// Reduces modulo 256 before the cast, since casting an out-of-range value to an integer is
// undefined: 300.7 gives 44, -1.5 gives 255.
std::uint8_t toByte(long double s) {
    if (!std::isfinite(s)) return 0;
    long double residue = std::fmod(std::trunc(s), 256.0L);
    if (residue < 0) residue += 256;
    return static_cast<std::uint8_t>(static_cast<int>(residue));
}

float edge(std::int32_t p, std::int32_t q, float f) {
    // Taken in 64 bits because q - p can overflow 32.
    const std::int64_t difference = static_cast<std::int64_t>(q) - p;
    return static_cast<float>(static_cast<long double>(p) + static_cast<long double>(difference) * f);
}

}  // namespace

void referenceUpdateField(const std::int32_t* phases, std::int32_t* values, int frameNumber) {
    for (int k = 0; k < kCellCount; ++k) {
        // Widened first, as a frame number near INT_MAX plus a phase would overflow int.
        values[k] = wave(static_cast<std::int64_t>(frameNumber) + phases[k]);
    }
}

void referenceUpscaleField(const std::int32_t* values) {
    std::uint8_t* const pixels = frameBuffer.pixels;
    for (int i = 0; i < kGridColumns; ++i) {
        for (int j = 0; j < kGridRows; ++j) {
            const int k = j * kGridColumns + i;
            const std::int32_t p00 = values[k];
            // Neighbours wrap over the flat cell index, so the right neighbour of a row's last
            // cell is the next row's first cell.
            const std::int32_t p01 = values[(k + kGridColumns) % kCellCount];
            const std::int32_t p10 = values[(k + 1) % kCellCount];
            const std::int32_t p11 = values[(k + kGridColumns + 1) % kCellCount];
            float fx = 0.0f;
            for (int sx = 0; sx < kCellSamples; ++sx) {
                const int xx = (i * kCellSize + sx) % kPictureWidth;
                float fy = 0.0f;
                for (int sy = 0; sy < kCellSamples; ++sy) {
                    const int yy = (j * kCellSize + sy) % kPictureHeight;
                    const float a = edge(p00, p01, fy);
                    const float b = edge(p10, p11, fy);
                    const long double s = static_cast<long double>(a) +
                                          (static_cast<long double>(b) - a) * static_cast<long double>(fx);
                    // Position 0 would index kPictureBytes itself, so it is skipped; position 1
                    // lands at kPictureBytes - 3 and later ones move toward the start.
                    if (xx != 0 || yy != 0) {
                        pixels[kPictureBytes - 3 * (kPictureWidth * yy + xx)] = toByte(s);
                    }
                    // The steps accumulate float rounding: after ten of them fy is slightly above
                    // 1, so sy / 10 is no exact substitute.
                    fy += 0.1f;
                }
                fx += 0.1f;
            }
        }
    }
}

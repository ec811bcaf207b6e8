// The wave field: phases, per-frame values and the straightforward
// bilinear upscaler into the frame buffer's blue bytes.
#include "field.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "framebuffer.h"
#include "kit.h"

void fillPhases(std::int32_t* phases) {
    for (int gx = 0; gx < kGridColumns; ++gx) {
        for (int gy = 0; gy < kGridRows; ++gy) {
            phases[gy * kGridColumns + gx] = std::rand() % 255;
        }
    }
}

std::int32_t waveValue(std::int64_t degrees) {
    // Extended precision for the angle, one rounding to double for sin.
    const long double angle = static_cast<long double>(degrees) / 180 * kitPi;
    const double sine = std::sin(static_cast<double>(angle));
    // |256 * sine| <= 256, so the truncation is always in range.
    return static_cast<std::int32_t>(256 * sine);
}

void updateField(const std::int32_t* phases, std::int32_t* values, int frameNumber) {
    for (int k = 0; k < kCellCount; ++k) {
        values[k] = waveValue(static_cast<std::int64_t>(frameNumber) + phases[k]);
    }
}

int nextFrameNumber(int frameNumber) {
    constexpr int kPeriod = 360;
    if (frameNumber == INT_MAX) {
        return INT_MAX - (kPeriod - 1);
    }
    return frameNumber + 1;
}

std::array<float, kCellSamples> cellFractions() {
    std::array<float, kCellSamples> fractions{};
    float f = 0.0f;
    for (float& fraction : fractions) {
        fraction = f;
        f += 0.1f;  // float + float: rounded to float at every step
    }
    return fractions;
}

std::uint8_t sampleByte(long double s) {
    if (!std::isfinite(s)) {
        return 0;
    }
    // fmod is exact, so this is the integer part's residue modulo 256 for
    // any magnitude, in (-256, 256).
    long double residue = std::fmod(std::trunc(s), 256.0L);
    if (residue < 0) {
        residue += 256;
    }
    return static_cast<std::uint8_t>(static_cast<int>(residue));
}

namespace {

// p + (q - p) * f from the integer difference, formed without rounding
// (long double holds the product of a 33-bit difference and a float
// exactly) and then rounded to float.
float edgeValue(std::int32_t p, std::int32_t q, float f) {
    const std::int64_t difference = static_cast<std::int64_t>(q) - p;
    return static_cast<float>(static_cast<long double>(p) +
                              static_cast<long double>(difference) * f);
}

}  // namespace

CellSampleBytes cellSampleBytes(std::int32_t p00, std::int32_t p01, std::int32_t p10,
                                std::int32_t p11) {
    const std::array<float, kCellSamples> fractions = cellFractions();
    CellSampleBytes bytes{};
    for (int sx = 0; sx < kCellSamples; ++sx) {
        const float fx = fractions[sx];
        for (int sy = 0; sy < kCellSamples; ++sy) {
            const float fy = fractions[sy];
            const float a = edgeValue(p00, p01, fy);
            const float b = edgeValue(p10, p11, fy);
            const long double s = static_cast<long double>(a) +
                                  (static_cast<long double>(b) - a) * static_cast<long double>(fx);
            bytes[sx][sy] = sampleByte(s);
        }
    }
    return bytes;
}

std::int32_t placementOffset(int xx, int yy) {
    return kPictureBytes - 3 * (kPictureWidth * yy + xx);
}

void upscaleField(const std::int32_t* values) {
    std::uint8_t* const pixels = frameBuffer.pixels;
    for (int i = 0; i < kGridColumns; ++i) {
        for (int j = 0; j < kGridRows; ++j) {
            const int k = j * kGridColumns + i;
            const CellSampleBytes bytes =
                cellSampleBytes(values[k], values[(k + kGridColumns) % kCellCount],
                                values[(k + 1) % kCellCount],
                                values[(k + kGridColumns + 1) % kCellCount]);
            // Samples in the order column by column, row by row within a
            // column, so that shared edges end with the later sample.
            for (int sx = 0; sx < kCellSamples; ++sx) {
                const int xx = (i * kCellSize + sx) % kPictureWidth;
                for (int sy = 0; sy < kCellSamples; ++sy) {
                    const int yy = (j * kCellSize + sy) % kPictureHeight;
                    if (xx == 0 && yy == 0) {
                        continue;  // its offset would be one past the end
                    }
                    pixels[placementOffset(xx, yy)] = bytes[sx][sy];
                }
            }
        }
    }
}

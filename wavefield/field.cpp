// The wave field: phases, per-frame values and the straightforward
// bilinear upscaler into the frame buffer's blue bytes.
#include "field.h"

#include <climits>
#include <cmath>
#include <cstddef>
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
    const Extended angle = static_cast<Extended>(degrees) / 180 * kitPi;
    const double sine = std::sin(static_cast<double>(angle));
    // |256 * sine| <= 256, so the truncation is always in range.
    return static_cast<std::int32_t>(256 * sine);
}

void updateField(const std::int32_t* phases, std::int32_t* values, int frameNumber) {
    // The value depends on the exact angle frameNumber + phase only (not on
    // it modulo 360: the rounding of the angle differs from turn to turn),
    // so one value per phase of this frame serves every cell of that phase.
    constexpr int kPhaseCount = 255;
    std::int32_t byPhase[kPhaseCount];
    for (int p = 0; p < kPhaseCount; ++p) {
        byPhase[p] = waveValue(static_cast<std::int64_t>(frameNumber) + p);
    }
    for (int k = 0; k < kCellCount; ++k) {
        const std::int32_t phase = phases[k];
        values[k] = phase >= 0 && phase < kPhaseCount
                        ? byPhase[phase]
                        : waveValue(static_cast<std::int64_t>(frameNumber) + phase);
    }
}

int nextFrameNumber(int frameNumber) {
    constexpr int kPeriod = 360;
    if (frameNumber == INT_MAX) {
        return INT_MAX - (kPeriod - 1);
    }
    return frameNumber + 1;
}

namespace {

// p + (q - p) * f from the integer difference, formed without rounding
// (Extended holds the product of a 33-bit difference and a float
// exactly) and then rounded to float.
float edgeValue(std::int32_t p, std::int32_t q, float f) {
    const std::int64_t difference = static_cast<std::int64_t>(q) - p;
    return static_cast<float>(static_cast<Extended>(p) +
                              static_cast<Extended>(difference) * f);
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
            const Extended s = static_cast<Extended>(a) +
                             (static_cast<Extended>(b) - a) * static_cast<Extended>(fx);
            bytes[sx][sy] = sampleByte(s);
        }
    }
    return bytes;
}

std::int32_t placementOffset(int xx, int yy) {
    return kPictureBytes - 3 * (kPictureWidth * yy + xx);
}

namespace {

// The upscaler as the algorithm reads, for fields with values beyond
// kDoubleRange: every cell's 121 samples in extended precision, later ones
// replacing earlier ones.
void upscaleFieldExact(const std::int32_t* values) {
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

}  // namespace

void upscaleFieldHere(const std::int32_t* values) {
    if (!withinDoubleRange(values)) {
        upscaleFieldExact(values);
        return;
    }
    // Position xx of sample row yy lands at offset 1,440,000 - 2400 yy - 3 xx.
    upscaleSampleRows(values, 0, kPictureHeight, frameBuffer.pixels + placementOffset(0, 0),
                      placementOffset(0, 1) - placementOffset(0, 0), placementOffset(1, 0) - placementOffset(0, 0));
}

void placeSampleRows(const std::uint8_t* rows, int rowBegin, int rowEnd) {
    std::uint8_t* const pixels = frameBuffer.pixels;
    for (int yy = rowBegin; yy < rowEnd; ++yy) {
        const std::uint8_t* const row = rows + static_cast<std::ptrdiff_t>(yy - rowBegin) * kPictureWidth;
        std::uint8_t* const at = pixels + placementOffset(0, yy);
        // Position (0, 0) has no byte.
        if (yy != 0) at[0] = row[0];
        for (int xx = 1; xx < kPictureWidth; ++xx) at[-3 * xx] = row[xx];
    }
}

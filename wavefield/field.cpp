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

std::array<float, kCellSamples> cellFractions() {
    std::array<float, kCellSamples> fractions{};
    float f = 0.0f;
    for (float& fraction : fractions) {
        fraction = f;
        f += 0.1f;  // float + float: rounded to float at every step
    }
    return fractions;
}

std::uint8_t sampleByte(Extended s) {
    if (!extendedIsFinite(s)) {
        return 0;
    }
    // fmod is exact, so this is the integer part's residue modulo 256 for
    // any magnitude, in (-256, 256).
    Extended residue = extendedFmod(extendedTrunc(s), Extended(256));
    if (residue < 0) {
        residue += 256;
    }
    return static_cast<std::uint8_t>(static_cast<int>(residue));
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

bool nearWholeNumber(double s) {
    constexpr double kBand = 1.0 / (1 << 20);
    if (!(std::fabs(s) < 9.0e15)) return false;  // infinities, NaN: no truncation is made of them
    const double fraction = s - std::trunc(s);   // exact, in (-1, 1)
    const double distance = std::fabs(fraction);
    return distance < kBand || distance > 1.0 - kBand;
}

std::uint8_t upscaleSampleByte(float a, float b, float fx) {
    // b - a is exact in double (both are multiples of 2^-27 below 2^21.1);
    // the product and the sum round once each, which puts s within 2^-30
    // of the extended value, far inside the band of nearWholeNumber.
    const double da = a;
    const double s = da + (static_cast<double>(b) - da) * static_cast<double>(fx);
    if (nearWholeNumber(s)) {
        return sampleByte(static_cast<Extended>(a) +
                          (static_cast<Extended>(b) - a) * static_cast<Extended>(fx));
    }
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(s)));
}

namespace {

// Which cell (along one axis) and which fraction step leave the final
// sample at each position: position q not a multiple of 10 comes from cell
// q / 10 after q % 10 steps, 10, 20, ... from cell q / 10 at step 0, and 0
// from the last cell after 10 steps (its far edge, wrapped).
struct SampleSource {
    int cell;
    int step;
};

SampleSource sampleSource(int position, int cells) {
    if (position == 0) return SampleSource{cells - 1, kCellSize};
    return SampleSource{position / kCellSize, position % kCellSize};
}

// p + (q - p) * f rounded to float, for |p|, |q| <= kDoubleRange: the
// difference times f needs at most 46 bits and the sum, a multiple of 2^-27
// below 2^22, at most 49, so double holds the value exactly before its one
// rounding to float, as extended precision does in the definition.
float edgeValueInRange(std::int32_t p, std::int32_t q, float f) {
    const double difference = static_cast<double>(q - p);
    return static_cast<float>(static_cast<double>(p) + difference * static_cast<double>(f));
}

bool withinDoubleRange(const std::int32_t* values) {
    bool inside = true;
    for (int k = 0; k < kCellCount; ++k) {
        inside &= values[k] >= -kDoubleRange && values[k] <= kDoubleRange;
    }
    return inside;
}

}  // namespace

void upscaleField(const std::int32_t* values) {
    if (!withinDoubleRange(values)) {
        upscaleFieldExact(values);
        return;
    }
    const std::array<float, kCellSamples> fractions = cellFractions();
    std::uint8_t* const pixels = frameBuffer.pixels;
    for (int yy = 0; yy < kPictureHeight; ++yy) {
        const SampleSource row = sampleSource(yy, kGridRows);
        const float fy = fractions[static_cast<std::size_t>(row.step)];
        // The edge values a (left) and b (right) of every cell of this row
        // at fraction fy.
        float left[kGridColumns];
        float right[kGridColumns];
        for (int i = 0; i < kGridColumns; ++i) {
            const int k = row.cell * kGridColumns + i;
            left[i] = edgeValueInRange(values[k], values[(k + kGridColumns) % kCellCount], fy);
            right[i] = edgeValueInRange(values[(k + 1) % kCellCount], values[(k + kGridColumns + 1) % kCellCount], fy);
        }
        // Position xx lands at offset rowEnd - 3 * xx.
        std::uint8_t* const rowEnd = pixels + placementOffset(0, yy);
        for (int i = 0; i < kGridColumns; ++i) {
            const float a = left[i];
            const float b = right[i];
            // Step 0 gives s = a exactly (|a| < 2^21, so its truncation is
            // in range); the cell's first column is 0 only for cell 0, where
            // position 0 belongs to the last cell.
            if (i > 0) {
                rowEnd[-3 * (i * kCellSize)] =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(a)));
            }
            for (int step = 1; step < kCellSize; ++step) {
                rowEnd[-3 * (i * kCellSize + step)] = upscaleSampleByte(a, b, fractions[static_cast<std::size_t>(step)]);
            }
        }
        // Position 0 of the row: the last cell's far edge. Position (0, 0)
        // has no byte.
        if (yy != 0) {
            rowEnd[0] = upscaleSampleByte(left[kGridColumns - 1], right[kGridColumns - 1], fractions[kCellSize]);
        }
    }
}

// The upscaler's sample arithmetic and its fast path, sample row by sample
// row: pure functions of their arguments, with no frame buffer and no kit,
// so that the browser's band workers link this unit alone.
#include <cmath>
#include <cstddef>

#include "field.h"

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

bool withinDoubleRange(const std::int32_t* values) {
    bool inside = true;
    for (int k = 0; k < kCellCount; ++k) {
        inside &= values[k] >= -kDoubleRange && values[k] <= kDoubleRange;
    }
    return inside;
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

}  // namespace

void upscaleSampleRows(const std::int32_t* values, int rowBegin, int rowEnd, std::uint8_t* out,
                       std::ptrdiff_t rowStep, std::ptrdiff_t positionStep) {
    const std::array<float, kCellSamples> fractions = cellFractions();
    for (int yy = rowBegin; yy < rowEnd; ++yy) {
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
        // Position xx of this row lands at at[xx * positionStep].
        std::uint8_t* const at = out + (yy - rowBegin) * rowStep;
        for (int i = 0; i < kGridColumns; ++i) {
            const float a = left[i];
            const float b = right[i];
            // Step 0 gives s = a exactly (|a| < 2^21, so its truncation is
            // in range); the cell's first column is 0 only for cell 0, where
            // position 0 belongs to the last cell.
            if (i > 0) {
                at[i * kCellSize * positionStep] =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(a)));
            }
            for (int step = 1; step < kCellSize; ++step) {
                at[(i * kCellSize + step) * positionStep] =
                    upscaleSampleByte(a, b, fractions[static_cast<std::size_t>(step)]);
            }
        }
        // Position 0 of the row: the last cell's far edge. Position (0, 0)
        // has no byte.
        if (yy != 0) {
            at[0] = upscaleSampleByte(left[kGridColumns - 1], right[kGridColumns - 1], fractions[kCellSize]);
        }
    }
}

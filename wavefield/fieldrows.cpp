// The upscaler's sample arithmetic and its fast path, sample row by sample
// row: pure functions of their arguments, with no frame buffer and no kit,
// so that the browser's band workers link this unit alone.
#include <cmath>
#include <cstddef>
#include <type_traits>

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

namespace {

// How near a whole number s must lie for nearWholeNumber.
constexpr double kNearBand = 1.0 / (1 << 20);

}  // namespace

bool nearWholeNumber(double s) {
    if (!(std::fabs(s) < 9.0e15)) return false;  // infinities, NaN: no truncation is made of them
    const double fraction = s - std::trunc(s);   // exact, in (-1, 1)
    const double distance = std::fabs(fraction);
    return distance < kNearBand || distance > 1.0 - kNearBand;
}

namespace {

using Wide = extended_detail::Uint128;

// v rounded to 64 significant bits, to nearest with ties to even, at the
// same scale (the lowest bits dropped become zero): SoftExtended's own
// rounding.
Wide roundTo64Bits(Wide v) {
    if (v == Wide{0}) return v;
    const extended_detail::Rounded r =
        extended_detail::roundSignificand(v, 0, false, extended_detail::kPrecision, extended_detail::kMinExponent);
    return r.lsbExponent >= 0 ? r.q << r.lsbExponent : r.q >> -r.lsbExponent;
}

// Whether x * 2^27 is a whole number of magnitude below limit.
bool wholeAt27(double x, double limit) {
    const double scaled = x * 0x1p27;  // exact: a power of two
    return std::trunc(scaled) == scaled && std::fabs(scaled) < limit;
}

}  // namespace

std::uint8_t extendedSumByte(float a, float b, float fx) {
    if (!wholeAt27(a, 0x1p50) || !wholeAt27(b, 0x1p50) || !(fx >= 0) || !wholeAt27(fx, 0x1p28)) {
        return sampleByte(static_cast<Extended>(a) + (static_cast<Extended>(b) - a) * static_cast<Extended>(fx));
    }
    // Every value as a whole number of units of 2^-54: a and b - a are
    // whole in 2^-27 (below 2^50 and 2^51), fx too (below 2^28), so their
    // product, below 2^79, is whole in 2^-54, as is a (below 2^77).
    const auto A = static_cast<std::int64_t>(static_cast<double>(a) * 0x1p27);
    const auto B = static_cast<std::int64_t>(static_cast<double>(b) * 0x1p27);
    const auto F = static_cast<std::uint64_t>(static_cast<double>(fx) * 0x1p27);
    const std::int64_t D = B - A;  // b - a, exact (as in extended precision)
    const bool productNegative = D < 0;
    const std::uint64_t magnitudeD = productNegative ? 0 - static_cast<std::uint64_t>(D) : static_cast<std::uint64_t>(D);
    // (b - a) * fx, rounded once to the extended significand.
    const Wide product = roundTo64Bits(Wide{magnitudeD} * Wide{F});
    const bool aNegative = A < 0;
    const Wide magnitudeA =
        Wide{aNegative ? 0 - static_cast<std::uint64_t>(A) : static_cast<std::uint64_t>(A)} << 27;
    // a + the product, exact, then rounded once.
    Wide sum;
    bool negative;
    if (aNegative == productNegative) {
        sum = magnitudeA + product;
        negative = aNegative;
    } else if (magnitudeA >= product) {
        sum = magnitudeA - product;
        negative = aNegative;
    } else {
        sum = product - magnitudeA;
        negative = productNegative;
    }
    sum = roundTo64Bits(sum);
    // Truncation toward zero is the magnitude's whole part; its low 8 bits
    // in two's complement.
    const auto whole = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum >> 54));
    return static_cast<std::uint8_t>(negative ? 0u - whole : whole);
}

namespace {

// The sample byte near a whole number, where the extended form decides: the
// hardware's extended arithmetic where it has it; elsewhere the same value
// from integers, many times faster than SoftExtended. Out of line: the
// sample loops take it for about 2 % of their samples.
[[gnu::noinline]] std::uint8_t nearWholeSampleByte(float a, float b, float fx) {
    if (std::is_same<Extended, long double>::value) {
        return sampleByte(static_cast<Extended>(a) + (static_cast<Extended>(b) - a) * static_cast<Extended>(fx));
    }
    return extendedSumByte(a, b, fx);
}

// upscaleSampleByte, for the compiler to inline into the sample loops.
inline std::uint8_t sampleByteInRange(float a, float b, float fx) {
    // b - a is exact in double (both are multiples of 2^-27 below 2^21.1);
    // the product and the sum round once each, which puts s within 2^-30
    // of the extended value, far inside the band of nearWholeNumber.
    const double da = a;
    const double s = da + (static_cast<double>(b) - da) * static_cast<double>(fx);
    // |s| < 2^22, so its truncation is in range, and its distance from the
    // truncation exact: nearWholeNumber, with the truncation the byte needs.
    const auto whole = static_cast<std::int32_t>(s);
    const double distance = std::fabs(s - whole);
    if (distance < kNearBand || distance > 1.0 - kNearBand) return nearWholeSampleByte(a, b, fx);
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole));
}

}  // namespace

std::uint8_t upscaleSampleByte(float a, float b, float fx) { return sampleByteInRange(a, b, fx); }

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
            // The steps in double first, noting whether any lies near a
            // whole number; those cells again through the guarded form.
            const double da = a, difference = static_cast<double>(b) - da;
            bool nearAny = false;
            for (int step = 1; step < kCellSize; ++step) {
                const double s = da + difference * static_cast<double>(fractions[static_cast<std::size_t>(step)]);
                const auto whole = static_cast<std::int32_t>(s);
                const double distance = std::fabs(s - whole);
                nearAny |= (distance < kNearBand) | (distance > 1.0 - kNearBand);
                at[(i * kCellSize + step) * positionStep] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole));
            }
            if (nearAny) {
                for (int step = 1; step < kCellSize; ++step) {
                    at[(i * kCellSize + step) * positionStep] =
                        sampleByteInRange(a, b, fractions[static_cast<std::size_t>(step)]);
                }
            }
        }
        // Position 0 of the row: the last cell's far edge. Position (0, 0)
        // has no byte.
        if (yy != 0) {
            at[0] = sampleByteInRange(left[kGridColumns - 1], right[kGridColumns - 1], fractions[kCellSize]);
        }
    }
}

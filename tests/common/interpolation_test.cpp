// Unit tests of the interpolation kernels: their pinned edge values, the
// 32-bit wrapping and saturation, exhaustive properties of the byte kernels
// at every cell position the noise code uses, and the cosine kernel against
// an exact software model of its rounding steps.
#include "interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The largest float below 1.
const float kJustBelowOne = std::nextafter(1.0f, 0.0f);

// The position k / S as the noise code forms it.
float cellPosition(int k, int s) {
    return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s));
}

// One row of a table of pinned results: what was computed, the kernel's
// result and the value it must have. Integer and byte results both fit.
struct Case {
    const char* what;
    std::int64_t got;
    std::int64_t want;
};

// --- Integer family -------------------------------------------------------

struct PairCase {
    std::int32_t a;
    std::int32_t b;
};

const PairCase kPairs[] = {
    {0, 0},    {8, 12},    {12, 8},     {-5, 7},    {1000, -1000},
    {kMin, 0}, {0, kMax},  {kMin, kMax}, {kMax, kMin}, {-1, kMax},
};

TEST(IntegerKernels, ReturnFirstSampleAtZeroAndSecondAtOne) {
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
        EXPECT_EQ(interpolateLinear(c.a, c.b, 0.0f), c.a);
        EXPECT_EQ(interpolateCosine(c.a, c.b, 0.0f), c.a);
        EXPECT_EQ(interpolateCosine(c.a, c.b, 1.0f), c.b);
        // The cubic runs from s1 to s2, whatever the outer samples are.
        EXPECT_EQ(interpolateCubic(7, c.a, c.b, -3, 0.0f), c.a);
    }
    // Where b - a does not wrap, linear reaches b at t = 1.
    EXPECT_EQ(interpolateLinear(-5, 7, 1.0f), 7);
    EXPECT_EQ(interpolateLinear(kMin + 1, 0, 1.0f), 0);
    EXPECT_EQ(interpolateCubic(3, 10, 20, 40, 1.0f), 20);
    EXPECT_EQ(interpolateCubic(600, 1, 1, 600, 1.0f), 1);
}

TEST(IntegerKernels, EqualSamplesGiveThatSample) {
    const std::int32_t values[] = {0, 1, -1, 255, 123456789, kMin, kMax};
    const float positions[] = {0.0f, 0.125f, 0.3f, 0.5f, 0.7f, kJustBelowOne};
    for (std::int32_t v : values) {
        for (float t : positions) {
            SCOPED_TRACE(testing::Message() << "v=" << v << " t=" << t);
            EXPECT_EQ(interpolateLinear(v, v, t), v);
            EXPECT_EQ(interpolateCosine(v, v, t), v);
            EXPECT_EQ(interpolateCubic(v, v, v, v, t), v);
        }
    }
}

TEST(IntegerKernels, PinnedValues) {
    const Case cases[] = {
        // At t = 0.5 the cosine weight is 0.5 - 2^-54: rising samples end
        // just below the midpoint, falling ones just above it.
        {"cosine 8,12 @0.5", interpolateCosine(8, 12, 0.5f), 9},
        {"cosine 12,8 @0.5", interpolateCosine(12, 8, 0.5f), 10},
        {"cosine 0,2 @0.5", interpolateCosine(0, 2, 0.5f), 0},
        {"cosine 2,0 @0.5", interpolateCosine(2, 0, 0.5f), 1},
        {"cosine -12,-8 @0.5", interpolateCosine(-12, -8, 0.5f), -10},
        // The cubic overshoots to -148.75, truncated toward zero.
        {"cubic 600,1,1,600 @0.5", interpolateCubic(600, 1, 1, 600, 0.5f), -148},
        {"cubic 0,0,100,100 @0.5", interpolateCubic(0, 0, 100, 100, 0.5f), 50},
        {"cubic 0,10,20,30 @0.25", interpolateCubic(0, 10, 20, 30, 0.25f), 13},
        {"linear 0,255 @0.5", interpolateLinear(0, 255, 0.5f), 127},
        {"linear 0,-255 @0.5", interpolateLinear(0, -255, 0.5f), -127},
        {"linear 10,20 @0.75", interpolateLinear(10, 20, 0.75f), 17},
        {"cosine min,max @0.5", interpolateCosine(kMin, kMax, 0.5f), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(IntegerKernels, SampleArithmeticWrapsIn32Bits) {
    const Case cases[] = {
        // kMax - (-1) wraps to kMin, so the line heads downward.
        {"linear -1,max @0.5", interpolateLinear(-1, kMax, 0.5f), -1 - (1 << 30)},
        {"linear -1,max @just<1", interpolateLinear(-1, kMax, kJustBelowOne), -2147483521},
        // kMin - kMax wraps to 1.
        {"linear max,min @0.5", interpolateLinear(kMax, kMin, 0.5f), kMax},
        // kMax - kMin wraps to -1: kMin - 0.5 truncates to kMin.
        {"linear min,max @0.5", interpolateLinear(kMin, kMax, 0.5f), kMin},
        // P = (max + max) - (min + min) wraps to -2, Q = (min - max) - P = 3.
        {"cubic min,max,min,max @0.5", interpolateCubic(kMin, kMax, kMin, kMax, 0.5f), kMax},
        // P = -1, Q = 2, R = 0: 0.375 + max truncates to max.
        {"cubic min,max,min,min @0.5", interpolateCubic(kMin, kMax, kMin, kMin, 0.5f), kMax},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(IntegerKernels, OutOfRangeValuesSaturate) {
    const Case cases[] = {
        // -1 + kMin * 1 is one below the range.
        {"linear -1,max @1", interpolateLinear(-1, kMax, 1.0f), kMin},
        {"linear 0,max @2", interpolateLinear(0, kMax, 2.0f), kMax},
        {"linear 0,min @3", interpolateLinear(0, kMin, 3.0f), kMin},
        {"linear 0,1 @huge", interpolateLinear(0, 1, 3.0e38f), kMax},
        {"linear 0,1 @-huge", interpolateLinear(0, 1, -3.0e38f), kMin},
        // Overshoot of 1.25 * max.
        {"cubic 0,max,max,0 @0.5", interpolateCubic(0, kMax, kMax, 0, 0.5f), kMax},
        // Overshoot below kMin (Q = -kMin wraps to kMin).
        {"cubic 0,min,min,0 @0.5", interpolateCubic(0, kMin, kMin, 0, 0.5f), kMin},
        {"cubic 0,0,max,0 @huge", interpolateCubic(0, 0, kMax, 0, 1.0e30f), kMin},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// --- Byte family ----------------------------------------------------------

TEST(ByteKernels, PinnedValues) {
    const Case cases[] = {
        {"linear 0,255 @0.5", interpolateLinearByte(0, 255, 0.5f), 127},
        {"linear 255,0 @0.5", interpolateLinearByte(255, 0, 0.5f), 127},
        {"linear 10,20 @0.75", interpolateLinearByte(10, 20, 0.75f), 17},
        {"cosine 8,12 @0.5", interpolateCosineByte(8, 12, 0.5f), 9},
        {"cosine 12,8 @0.5", interpolateCosineByte(12, 8, 0.5f), 10},
        {"cosine 0,255 @0.5", interpolateCosineByte(0, 255, 0.5f), 127},
        {"cosine 255,0 @0.5", interpolateCosineByte(255, 0, 0.5f), 127},
        {"entry 8,12 @0.5", interpolateByte(8, 12, 0.5f), 9},
        {"entry 12,8 @0.5", interpolateByte(12, 8, 0.5f), 10},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Positions outside [0, 1] are not used by any caller, but the result is
// still defined: truncated toward zero, reduced to 16 bits, low 8 bits kept.
TEST(ByteKernels, ValuesOutsideTheSampleRangeKeepTheirLowBits) {
    const Case cases[] = {
        {"1,0 @2.5 -> -1.5 -> -1", interpolateLinearByte(1, 0, 2.5f), 255},
        {"0,1 @-0.5 -> -0.5 -> 0", interpolateLinearByte(0, 1, -0.5f), 0},
        {"0,1 @-1.5 -> -1", interpolateLinearByte(0, 1, -1.5f), 255},
        {"0,255 @1.25 -> 318 -> 62", interpolateLinearByte(0, 255, 1.25f), 62},
        // Beyond int16: 40100 = 0x9CA4.
        {"0,200 @200.5 -> 40100", interpolateLinearByte(0, 200, 200.5f), 0xA4},
        // 37036.5 truncates to 37036 = 0x90AC.
        {"0,3 @12345.5", interpolateLinearByte(0, 3, 12345.5f), 0xAC},
        // -37033.5 truncates to -37033, whose low byte is 0x57.
        {"3,0 @12345.5", interpolateLinearByte(3, 0, 12345.5f), 0x57},
        // -254745: low 16 bits 0x1CE7.
        {"255,0 @1000", interpolateLinearByte(255, 0, 1000.0f), 0xE7},
        // Far beyond int64: 255 * 1e30f is a multiple of 2^76.
        {"0,255 @1e30", interpolateLinearByte(0, 255, 1.0e30f), 0},
        {"255,0 @1e30", interpolateLinearByte(255, 0, 1.0e30f), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Every byte pair at every position k / S with S = 1 ... 128, the positions
// the noise code passes. One test per cell size S.
class ByteKernelsAtCellPositions : public testing::TestWithParam<int> {};

TEST_P(ByteKernelsAtCellPositions, StayBetweenTheirSamples) {
    const int s = GetParam();
    for (int k = 0; k < s; ++k) {
        const float t = cellPosition(k, s);
        int failures = 0;
        for (int a = 0; a < 256 && failures < 5; ++a) {
            for (int b = 0; b < 256 && failures < 5; ++b) {
                const auto ba = static_cast<std::uint8_t>(a);
                const auto bb = static_cast<std::uint8_t>(b);
                const int lo = a < b ? a : b;
                const int hi = a < b ? b : a;
                const int cosine = interpolateCosineByte(ba, bb, t);
                const int linear = interpolateLinearByte(ba, bb, t);
                const int entry = interpolateByte(ba, bb, t);
                const bool ok = cosine >= lo && cosine <= hi && linear >= lo && linear <= hi &&
                                entry == cosine && (k != 0 || (cosine == a && linear == a)) &&
                                (a != b || (cosine == a && linear == a));
                if (!ok) {
                    ++failures;
                    ADD_FAILURE() << "a=" << a << " b=" << b << " k=" << k << " S=" << s
                                  << ": cosine=" << cosine << " linear=" << linear
                                  << " entry=" << entry;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCellSizes, ByteKernelsAtCellPositions, testing::Range(1, 129));

// The exact model needs 128-bit integers, which 32-bit targets lack.
#ifdef __SIZEOF_INT128__
// --- Cosine kernel against an exact model ---------------------------------

// An exact binary number mantissa * 2^exponent, and rounding of it to a
// given number of significant bits (to nearest, ties to even), so each
// stored or extended-precision step of the cosine kernel can be modelled
// with integers only.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

struct Exact {
    Int128 mantissa;
    int exponent;
};

int bitLength(UInt128 v) {
    int n = 0;
    while (v != 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

Exact roundTo(Exact x, int bits) {
    const bool negative = x.mantissa < 0;
    auto m = static_cast<UInt128>(negative ? -x.mantissa : x.mantissa);
    const int length = bitLength(m);
    if (length > bits) {
        const int shift = length - bits;
        const UInt128 one = 1;
        UInt128 q = m >> shift;
        const UInt128 rest = m & ((one << shift) - 1);
        const UInt128 half = one << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
        m = q;
        x.exponent += shift;
    }
    const auto signedM = static_cast<Int128>(m);
    return Exact{negative ? -signedM : signedM, x.exponent};
}

Exact fromDouble(double d) {
    int e = 0;
    const double f = std::frexp(d, &e);
    return Exact{static_cast<Int128>(std::ldexp(f, 53)), e - 53};
}

double toDouble(Exact x) {
    return std::ldexp(static_cast<double>(x.mantissa), x.exponent);  // exact for <= 53 bits
}

Exact multiply(Exact x, Exact y) {
    return Exact{x.mantissa * y.mantissa, x.exponent + y.exponent};
}

Exact add(Exact x, Exact y) {
    if (x.mantissa == 0) return y;
    if (y.mantissa == 0) return x;
    if (x.exponent < y.exponent) std::swap(x, y);
    const int shift = x.exponent - y.exponent;
    if (bitLength(static_cast<UInt128>(x.mantissa < 0 ? -x.mantissa : x.mantissa)) + shift >= 126) {
        ADD_FAILURE() << "operands too far apart for the model";
        return x;
    }
    return Exact{x.mantissa * (static_cast<Int128>(1) << shift) + y.mantissa, y.exponent};
}

std::int64_t truncateExact(Exact x) {
    if (x.exponent >= 0) return static_cast<std::int64_t>(x.mantissa * (static_cast<Int128>(1) << x.exponent));
    if (x.exponent <= -126) return 0;
    return static_cast<std::int64_t>(x.mantissa / (static_cast<Int128>(1) << -x.exponent));
}

// a * (1 - w) + b * w with w = (1 - cos(pi * t)) / 2, every step rounded
// to the 64-bit significand of extended precision and the two marked steps
// then to the 53 bits of a double.
std::int64_t cosineModel(std::int32_t a, std::int32_t b, float t) {
    const Exact pi = fromDouble(3.141592653589793);
    const Exact tt = fromDouble(static_cast<double>(t));
    const double u = toDouble(roundTo(roundTo(multiply(pi, tt), 64), 53));
    const Exact c = fromDouble(std::cos(u));
    const Exact oneMinusC = roundTo(add(Exact{1, 0}, Exact{-c.mantissa, c.exponent}), 64);
    const Exact half = Exact{oneMinusC.mantissa, oneMinusC.exponent - 1};  // exact
    const Exact w = roundTo(half, 53);
    const Exact oneMinusW = roundTo(add(Exact{1, 0}, Exact{-w.mantissa, w.exponent}), 64);
    const Exact left = roundTo(multiply(Exact{a, 0}, oneMinusW), 64);
    const Exact right = roundTo(multiply(Exact{b, 0}, w), 64);
    return truncateExact(roundTo(add(left, right), 64));
}

TEST(CosineKernel, MatchesExactModelOfItsRoundingSteps) {
    const PairCase pairs[] = {
        {8, 12}, {12, 8}, {0, 255}, {255, 0}, {3, 250}, {199, 17}, {100, 101}, {101, 100},
        {-1000, 1000}, {123456, -654321}, {-70000, -69999},
    };
    const float positions[] = {0.5f, 0.25f, 0.75f, 0.1f, 1.0f / 3.0f, 0.9f, 0.99f,
                               cellPosition(1, 128), cellPosition(127, 128), cellPosition(5, 7)};
    for (const PairCase& p : pairs) {
        for (float t : positions) {
            SCOPED_TRACE(testing::Message() << "a=" << p.a << " b=" << p.b << " t=" << t);
            const std::int64_t want = cosineModel(p.a, p.b, t);
            EXPECT_EQ(interpolateCosine(p.a, p.b, t), want);
            if (p.a >= 0 && p.a <= 255 && p.b >= 0 && p.b <= 255) {
                EXPECT_EQ(interpolateCosineByte(static_cast<std::uint8_t>(p.a),
                                                static_cast<std::uint8_t>(p.b), t),
                          want);
            }
        }
    }
}

#endif  // __SIZEOF_INT128__

}  // namespace

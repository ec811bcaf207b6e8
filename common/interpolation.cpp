// The interpolation kernels, with the exact rounding steps of their
// definitions: extended-precision intermediates, the marked stores to
// double, and truncation toward zero.
#include "interpolation.h"

#include <cmath>
#include <cstdint>

#include "truncation.h"

namespace {

// The double nearest to pi; the cosine weight is built from it.
const double pi = 3.141592653589793;

// Sample sums and differences wrap in 32 bits, as two's-complement
// hardware does, without signed overflow.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Truncates toward zero to a 16-bit signed integer and keeps its low
// 8 bits. Outside the int16 range the truncated value is reduced modulo
// 2^16 first (fmodl is exact), which equals keeping the low 16 bits of
// its two's-complement form.
std::uint8_t truncateToByte(long double x) {
    if (x > -32769.0L && x < 32768.0L) {
        return static_cast<std::uint8_t>(static_cast<std::int16_t>(x));
    }
    const long double reduced = std::fmod(std::trunc(x), 65536.0L);  // in (-65536, 65536)
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(reduced));
}

// a + (b - a) * t in extended precision, the difference formed in 32 bits.
long double linearValue(std::int32_t a, std::int32_t b, float t) {
    const long double d = static_cast<long double>(wrapSub(b, a));
    return static_cast<long double>(a) + d * static_cast<long double>(t);
}

// a * (1 - w) + b * w with the cosine weight w, both stores to double
// as written.
long double cosineValue(std::int32_t a, std::int32_t b, float t) {
    const double u = static_cast<double>(static_cast<long double>(pi) * static_cast<long double>(t));
    const double w = static_cast<double>((1.0L - static_cast<long double>(std::cos(u))) /
                                         static_cast<long double>(2.0));
    const long double lw = w;
    return static_cast<long double>(a) * (1.0L - lw) + static_cast<long double>(b) * lw;
}

}  // namespace

std::int32_t interpolateLinear(std::int32_t a, std::int32_t b, float t) {
    return truncateToInt32(linearValue(a, b, t));
}

std::int32_t interpolateCosine(std::int32_t a, std::int32_t b, float t) {
    return truncateToInt32(cosineValue(a, b, t));
}

std::int32_t interpolateCubic(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3,
                              float t) {
    const long double lt = t;
    const double t2 = static_cast<double>(lt * lt);
    const double p = static_cast<double>(wrapSub(wrapAdd(s1, s3), wrapAdd(s0, s2)));
    const double q = static_cast<double>(static_cast<long double>(wrapSub(s0, s1)) -
                                         static_cast<long double>(p));
    const double r = static_cast<double>(wrapSub(s2, s0));
    const double s = static_cast<double>(s1);
    const long double lt2 = t2;
    const long double value = ((lt * p) * lt2 + static_cast<long double>(q) * lt2) + lt * r + s;
    return truncateToInt32(value);
}

std::uint8_t interpolateLinearByte(std::uint8_t a, std::uint8_t b, float t) {
    return truncateToByte(linearValue(a, b, t));
}

std::uint8_t interpolateCosineByte(std::uint8_t a, std::uint8_t b, float t) {
    return truncateToByte(cosineValue(a, b, t));
}

std::uint8_t interpolateByte(std::uint8_t a, std::uint8_t b, float t) {
    return interpolateCosineByte(a, b, t);
}

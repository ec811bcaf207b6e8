// The interpolation kernels' arithmetic over an extended-precision type X:
// Extended in the program (see interpolation.h), SoftExtended or long double
// when the two are checked against each other. Every step is written in the
// order of the kernels' definitions; X holds the extended intermediates and
// the marked steps are stored as double.
#pragma once

#include <cmath>
#include <cstdint>

#include "extended.h"
#include "truncation.h"

namespace kernels {

// The double nearest to pi; the cosine weight is built from it.
constexpr double kPi = 3.141592653589793;

// Sample sums and differences wrap in 32 bits, as two's-complement
// hardware does, without signed overflow.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Truncates toward zero to a 16-bit signed integer and keeps its low
// 8 bits. Outside the int16 range the truncated value is reduced modulo
// 2^16 first (fmod is exact), which equals keeping the low 16 bits of
// its two's-complement form.
template <class X>
std::uint8_t truncateToByte(X x) {
    if (x > X(-32769) && x < X(32768)) {
        return static_cast<std::uint8_t>(static_cast<std::int16_t>(x));
    }
    const X reduced = extendedFmod(extendedTrunc(x), X(65536));  // in (-65536, 65536)
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(reduced));
}

// a + (b - a) * t in extended precision, the difference formed in 32 bits.
template <class X>
X linearValue(std::int32_t a, std::int32_t b, float t) {
    const X d = static_cast<X>(wrapSub(b, a));
    return static_cast<X>(a) + d * static_cast<X>(t);
}

// The cosine weight of position t: u = pi * t and w = (1 - cos(u)) / 2,
// both stores to double as written.
template <class X>
double cosineWeight(float t) {
    const double u = static_cast<double>(static_cast<X>(kPi) * static_cast<X>(t));
    return static_cast<double>((X(1) - static_cast<X>(std::cos(u))) / static_cast<X>(2.0));
}

// a * (1 - w) + b * w with the cosine weight w.
template <class X>
X cosineValue(std::int32_t a, std::int32_t b, float t) {
    const X lw = cosineWeight<X>(t);
    return static_cast<X>(a) * (X(1) - lw) + static_cast<X>(b) * lw;
}

// ((t*P)*t2 + Q*t2) + t*R + S with t2 and Q stored as doubles.
template <class X>
X cubicValue(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3, float t) {
    const X lt = t;
    const double t2 = static_cast<double>(lt * lt);
    const double p = static_cast<double>(wrapSub(wrapAdd(s1, s3), wrapAdd(s0, s2)));
    const double q = static_cast<double>(static_cast<X>(wrapSub(s0, s1)) - static_cast<X>(p));
    const double r = static_cast<double>(wrapSub(s2, s0));
    const double s = static_cast<double>(s1);
    const X lt2 = t2;
    return ((lt * p) * lt2 + static_cast<X>(q) * lt2) + lt * r + s;
}

template <class X>
std::int32_t linear(std::int32_t a, std::int32_t b, float t) {
    return truncateExtendedToInt32(linearValue<X>(a, b, t));
}

template <class X>
std::int32_t cosine(std::int32_t a, std::int32_t b, float t) {
    return truncateExtendedToInt32(cosineValue<X>(a, b, t));
}

template <class X>
std::int32_t cubic(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3, float t) {
    return truncateExtendedToInt32(cubicValue<X>(s0, s1, s2, s3, t));
}

template <class X>
std::uint8_t linearByte(std::uint8_t a, std::uint8_t b, float t) {
    return truncateToByte(linearValue<X>(a, b, t));
}

template <class X>
std::uint8_t cosineByte(std::uint8_t a, std::uint8_t b, float t) {
    return truncateToByte(cosineValue<X>(a, b, t));
}

}  // namespace kernels

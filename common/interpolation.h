// Interpolation kernels: a value between sampled values at a fractional
// position t, for 32-bit integer samples and for byte samples.
//
// Every kernel is a pure leaf function (no state, no allocation, no locks),
// so any thread may call it. The results are fixed to the bit:
//  - sums and differences of samples are formed in 32-bit wrapping integer
//    arithmetic (byte samples are widened to 32 bits first);
//  - every other intermediate is held in 80-bit extended precision
//    (Extended: see extended.h), except the steps that are stored as double
//    on purpose;
//  - the final value is truncated toward zero, never rounded.
//
// The position t is normally in [0, 1) and must be a finite number; with a
// finite t no intermediate can become NaN, so every result is defined.
#pragma once

#include <cstdint>

// Linear: truncate(a + (b - a) * t). Returns a exactly at t = 0 and b at
// t = 1. A value outside the int32 range (only possible when b - a wraps or
// t lies outside [0, 1]) saturates to INT32_MIN / INT32_MAX.
std::int32_t interpolateLinear(std::int32_t a, std::int32_t b, float t);

// Cosine: u = pi * t and w = (1 - cos(u)) / 2, each stored as a double,
// then truncate(a * (1 - w) + b * w). Returns a at t = 0 and b at t = 1;
// at t = 0.5 the weight is 0.5 - 2^-54, so rising samples give
// floor((a + b - 1) / 2) and falling ones floor((a + b) / 2). Saturates to
// the int32 range like interpolateLinear.
std::int32_t interpolateCosine(std::int32_t a, std::int32_t b, float t);

// Cubic through four consecutive samples, running from s1 (t = 0) to
// s2 (t = 1) with slopes s2 - s0 and s3 - s1 at the ends:
// truncate(((t*P)*t2 + Q*t2) + t*R + S) with t2 = t*t stored as a double,
// P = (s1 + s3) - (s0 + s2), Q = (s0 - s1) - P stored as a double,
// R = s2 - s0, S = s1. It can overshoot its samples; a value outside the
// int32 range saturates to INT32_MIN / INT32_MAX.
std::int32_t interpolateCubic(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3,
                              float t);

// Linear on bytes: the value truncated to a 16-bit signed integer, of which
// the low 8 bits are returned. For t in [0, 1] the value lies between a and
// b, so it never wraps. A value outside the int16 range (only for t outside
// [0, 1]) is first truncated toward zero and reduced modulo 2^16 as a
// two's-complement integer, then its low 8 bits are kept.
std::uint8_t interpolateLinearByte(std::uint8_t a, std::uint8_t b, float t);

// Cosine on bytes: the arithmetic of interpolateCosine on the widened
// samples, then cut to a byte as interpolateLinearByte does. The result
// always lies between a and b.
std::uint8_t interpolateCosineByte(std::uint8_t a, std::uint8_t b, float t);

// The byte kernel of the value-noise code: interpolateCosineByte(a, b, t).
std::uint8_t interpolateByte(std::uint8_t a, std::uint8_t b, float t);

// The interpolation kernels, with the exact rounding steps of their
// definitions (kernels.h) in the programs' extended precision.
#include "interpolation.h"

#include <cstdint>

#include "extended.h"
#include "kernels.h"

// Truncation moves negative results up toward zero: a = 0, b = -3 and t = 0.5 give -1.5, returned
// as -1.
std::int32_t interpolateLinear(std::int32_t a, std::int32_t b, float t) {
    return kernels::linear<Extended>(a, b, t);
}

std::int32_t interpolateCosine(std::int32_t a, std::int32_t b, float t) {
    return kernels::cosine<Extended>(a, b, t);
}

// With samples 0, 100, 100, 0 and t = 0.5, P = 0, Q = -100 and R = 100, so the result is -25 + 50
// + 100 = 125, above both middle samples.
std::int32_t interpolateCubic(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3,
                              float t) {
    return kernels::cubic<Extended>(s0, s1, s2, s3, t);
}

std::uint8_t interpolateLinearByte(std::uint8_t a, std::uint8_t b, float t) {
    return kernels::linearByte<Extended>(a, b, t);
}

std::uint8_t interpolateCosineByte(std::uint8_t a, std::uint8_t b, float t) {
    return kernels::cosineByte<Extended>(a, b, t);
}

std::uint8_t interpolateByte(std::uint8_t a, std::uint8_t b, float t) {
    return interpolateCosineByte(a, b, t);
}

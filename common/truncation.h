// Conversion of floating-point results to 32-bit integers that is defined
// for every input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// x truncated toward zero to an int32; values beyond the range are held at
// its ends and NaN gives 0.
inline std::int32_t truncateToInt32(long double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0L) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483649.0L) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// Conversion of floating-point results to 32-bit integers that is defined
// for every input.
#pragma once

#include <cstdint>
#include <limits>

#include "extended.h"

// x truncated toward zero to an int32; values beyond the range are held at
// its ends and NaN gives 0. For any extended-precision type X (Extended,
// long double, SoftExtended).
template <class X>
std::int32_t truncateExtendedToInt32(X x) {
    if (extendedIsNan(x)) return 0;
    if (x >= X(2147483648.0)) return std::numeric_limits<std::int32_t>::max();
    if (x <= X(-2147483649.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// truncateExtendedToInt32 in the programs' extended precision.
inline std::int32_t truncateToInt32(Extended x) { return truncateExtendedToInt32(x); }

#include "window_position.h"

#include <algorithm>
#include <climits>

namespace kit {

Point centredOn(const PlaneRect& over, int width, int height, const PlaneRect& usable) {
    // In 64 bits: sizes and positions near the int limits do not overflow.
    const long long x = over.x + (static_cast<long long>(over.width) - width) / 2;
    const long long y = over.y + (static_cast<long long>(over.height) - height) / 2;
    const auto fit = [](long long v, int lowest) {
        return static_cast<int>(std::min<long long>(std::max<long long>(v, lowest), INT_MAX));
    };
    return Point{fit(x, usable.x), fit(y, usable.y)};
}

}  // namespace kit

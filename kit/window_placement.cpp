// The window-placement rule (see window_placement.h).
// Pure; any thread. Depends on nothing.
#include "window_placement.h"

#include <algorithm>
#include <climits>

namespace kit {

Point centredOn(const PlaneRect& over, int width, int height, const PlaneRect& usable) {
    // In 64 bits: sizes and positions near the int limits do not overflow.
    const long long x = over.x + (static_cast<long long>(over.width) - width) / 2;
    const long long y = over.y + (static_cast<long long>(over.height) - height) / 2;
    // Kept inside the usable area where it fits; where it does not, its
    // top-left corner stays on the area's top-left corner.
    const auto fit = [](long long v, int size, int lowest, int extent) {
        const long long highest = static_cast<long long>(lowest) + extent - size;
        v = std::min(v, highest);
        return static_cast<int>(std::min<long long>(std::max<long long>(v, lowest), INT_MAX));
    };
    return Point{fit(x, width, usable.x, usable.width), fit(y, height, usable.y, usable.height)};
}

}  // namespace kit

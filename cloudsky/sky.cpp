// The cloud sky's colour ramp and its per-frame painting loop.
#include "sky.h"

#include "framebuffer.h"

namespace {

// base + v * scale / 256, the product formed from single-precision
// operands, the rest in extended precision, truncated toward zero. The
// value stays within 0 ... 511, so the conversion is always defined.
int rampChannel(float v, float scale, double base) {
    const long double product = static_cast<long double>(v) * static_cast<long double>(scale);
    return static_cast<int>(product / static_cast<long double>(256.0) + static_cast<long double>(base));
}

}  // namespace

SkyColor skyColor(std::uint8_t v) {
    const float fv = v;
    return SkyColor{static_cast<int>(fv), rampChannel(fv, 55.0f, 180.0), rampChannel(fv, 26.0f, 230.0)};
}

void paintSky(const std::uint8_t* field) {
    const int count = kSkyWidth * kSkyHeight;
    for (int pos = 0; pos < count; ++pos) {
        const SkyColor c = skyColor(field[pos]);
        putPixel(pos % kSkyWidth, pos / kSkyWidth, c.red, c.green, c.blue);
    }
}

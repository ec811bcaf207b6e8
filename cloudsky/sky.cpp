// The cloud sky's colour ramp and its per-frame painting loop.
#include "sky.h"

#include <array>
#include <cstddef>

#include "extended.h"
#include "framebuffer.h"

namespace {

// base + v * scale / 256, the product formed from single-precision
// operands, the rest in extended precision, truncated toward zero. The
// value stays within 0 ... 511, so the conversion is always defined.
int rampChannel(float v, float scale, double base) {
    const Extended product = static_cast<Extended>(v) * static_cast<Extended>(scale);
    return static_cast<int>(product / static_cast<Extended>(256.0) + static_cast<Extended>(base));
}

// The three stored bytes (blue, green, red; each the low 8 bits of its
// channel, as putPixel stores them) of every noise value.
using ColourBytes = std::array<std::array<std::uint8_t, 3>, 256>;

const ColourBytes& colourBytes() {
    static const ColourBytes table = [] {
        ColourBytes t{};
        for (int v = 0; v < 256; ++v) {
            const SkyColor c = skyColor(static_cast<std::uint8_t>(v));
            t[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(c.blue), static_cast<std::uint8_t>(c.green),
                                              static_cast<std::uint8_t>(c.red)};
        }
        return t;
    }();
    return table;
}

}  // namespace

SkyColor skyColor(std::uint8_t v) {
    const float fv = v;
    return SkyColor{static_cast<int>(fv), rampChannel(fv, 55.0f, 180.0), rampChannel(fv, 26.0f, 230.0)};
}

void paintSkyRows(const std::uint8_t* field, int rowBegin, int rowEnd) {
    const ColourBytes& colours = colourBytes();
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(kSkyWidth);
    for (int y = rowBegin; y < rowEnd; ++y) {
        // The top canvas row is the last stored row.
        std::uint8_t* out = frameBuffer.pixels + static_cast<std::size_t>(kSkyHeight - 1 - y) * rowBytes;
        const std::uint8_t* in = field + static_cast<std::size_t>(y) * kSkyWidth;
        for (int x = 0; x < kSkyWidth; ++x) {
            const std::array<std::uint8_t, 3>& c = colours[in[x]];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out += 3;
        }
    }
}

void paintSky(const std::uint8_t* field) { paintSkyRows(field, 0, kSkyHeight); }

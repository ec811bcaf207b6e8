// What curvelab shows, computed here from the program's definitions rather
// than taken from its code: the control points, the curve of each method
// column by column, and the colours of the pen, the markers and the canvas.
// The Linux, Windows and browser tests all check their screenshots against
// this one model.
//
// The kernels are written out in closed form, step by step as they are
// defined: sample sums and differences in 32-bit integers, every other
// intermediate in 80-bit extended precision (Extended, so the browser's
// build gets the same bits), the marked steps stored as double, the result
// truncated toward zero.
//
// Pure functions of their arguments, except startingHeights, which draws
// from the C library's generator of the calling thread.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extended.h"

namespace curvelab_model {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPoints = 20;
constexpr int kSpacing = 40;       // between the points' x positions
constexpr int kMarkerRadius = 5;
constexpr int kMethods = 3;        // 0 linear, 1 cosine, 2 cubic
constexpr int kFirstSegmentY = 300;  // where every frame's first segment starts

using Heights = std::array<std::int32_t, kPoints>;

struct Colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    bool operator==(const Colour& o) const { return red == o.red && green == o.green && blue == o.blue; }
    bool operator!=(const Colour& o) const { return !(*this == o); }
};

// A kit colour value, 0x00BBGGRR.
constexpr Colour fromKitColour(std::uint32_t value) {
    return Colour{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                  static_cast<std::uint8_t>((value >> 16) & 0xFF)};
}

// The canvas is cleared to white each frame; the markers are magenta discs
// without an outline.
constexpr Colour kCanvasColour = fromKitColour(0xFFFFFF);
constexpr Colour kMarkerColour = fromKitColour(0xFF00FF);

// The pen of a method's curve: linear dark red, cosine dark green, cubic
// dark blue.
inline Colour penColour(int mode) {
    constexpr std::uint32_t kPens[kMethods] = {0x000080, 0x008000, 0x800000};
    return fromKitColour(kPens[((mode % kMethods) + kMethods) % kMethods]);
}

// The twenty starting heights: rand() % 400 + 100 each, in point order,
// from the generator as it stands. The program never seeds it, so a fresh
// process's generator (or one after srand(1)) gives the program's points.
inline Heights startingHeights() {
    Heights h{};
    for (std::int32_t& v : h) v = std::rand() % 400 + 100;
    return h;
}

// The centre of marker i: (40 i, 600 - heights[i]).
inline int markerX(int i) { return kSpacing * i; }
inline int markerY(const Heights& h, int i) { return kHeight - h[static_cast<std::size_t>(i)]; }

namespace detail {

inline std::int32_t wrapped(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::int32_t minus(std::int32_t a, std::int32_t b) {
    return wrapped(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t plus(std::int32_t a, std::int32_t b) {
    return wrapped(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// truncate(a + (b - a) t).
inline std::int32_t linear(std::int32_t a, std::int32_t b, float t) {
    const Extended value = Extended(a) + Extended(minus(b, a)) * Extended(t);
    return static_cast<std::int32_t>(value);
}

// u = pi t and w = (1 - cos u) / 2, each stored as a double, pi being the
// double nearest to it; then truncate(a (1 - w) + b w), in this form.
inline std::int32_t cosine(std::int32_t a, std::int32_t b, float t) {
    const double pi = 3.141592653589793;
    const double u = static_cast<double>(Extended(pi) * Extended(t));
    const double w = static_cast<double>((Extended(1) - Extended(std::cos(u))) / Extended(2.0));
    const Extended value = Extended(a) * (Extended(1) - Extended(w)) + Extended(b) * Extended(w);
    return static_cast<std::int32_t>(value);
}

// t2 = t t stored as a double, P = (s1 + s3) - (s0 + s2), Q = (s0 - s1) - P
// stored as a double, R = s2 - s0, S = s1; then
// truncate(((t P) t2 + Q t2) + t R + S) in exactly this order.
inline std::int32_t cubic(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3, float t) {
    const Extended tt = t;
    const double t2 = static_cast<double>(tt * tt);
    const double p = static_cast<double>(minus(plus(s1, s3), plus(s0, s2)));
    const double q = static_cast<double>(Extended(minus(s0, s1)) - Extended(p));
    const double r = static_cast<double>(minus(s2, s0));
    const double s = static_cast<double>(s1);
    const Extended value = ((tt * Extended(p)) * Extended(t2) + Extended(q) * Extended(t2)) + tt * Extended(r) +
                           Extended(s);
    return static_cast<std::int32_t>(value);
}

}  // namespace detail

// The kernel's value at column x (0 ... 799) for the method: segment x / 40
// at t = (x mod 40) / 40 rounded to a float, the samples taken with indices
// wrapping round the twenty points.
inline std::int32_t curveValue(const Heights& h, int mode, int x) {
    const int seg = x / kSpacing;
    const float t = static_cast<float>(Extended(x % kSpacing) / Extended(kSpacing));
    const auto at = [&](int i) { return h[static_cast<std::size_t>(i % kPoints)]; };
    const std::int32_t s0 = at(seg + kPoints - 1), s1 = at(seg), s2 = at(seg + 1), s3 = at(seg + 2);
    switch (((mode % kMethods) + kMethods) % kMethods) {
        case 0: return detail::linear(s1, s2, t);
        case 1: return detail::cosine(s1, s2, t);
        default: return detail::cubic(s0, s1, s2, s3, t);
    }
}

// The y at which the curve's segment ending at column x ends: 600 minus the
// kernel's value; column -1 stands for the fixed start (-1, 300) of every
// frame's first segment.
inline int curveY(const Heights& h, int mode, int x) {
    if (x < 0) return kFirstSegmentY;
    return static_cast<int>(detail::minus(kHeight, curveValue(h, mode, x)));
}

}  // namespace curvelab_model

// What curvelab shows, as its end-to-end tests check it on every road: the
// twenty points of its unseeded start, each method's curve, the caption and
// the white ground, the points, curves and colours from the model of
// tests/support (curvelab_model.h). Each check returns a
// description of what is wrong, empty when all is well, so that a test can
// poll screenshots until one shows a settled frame. Pure functions of a
// screenshot in program pixels (800 x 600).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "curvelab_model.h"
#include "xharness.h"

namespace e2e {
namespace curvelab {

namespace model = curvelab_model;

constexpr int kWidth = model::kWidth;
constexpr int kHeight = model::kHeight;
constexpr int kPoints = model::kPoints;
constexpr int kSpacing = model::kSpacing;

using Heights = model::Heights;
using model::curveY;

inline xh::Rgb rgb(model::Colour c) { return xh::Rgb{c.red, c.green, c.blue}; }

const xh::Rgb kWhite = rgb(model::kCanvasColour);
const xh::Rgb kMagenta = rgb(model::kMarkerColour);
const xh::Rgb kCurveColours[3] = {rgb(model::penColour(0)), rgb(model::penColour(1)), rgb(model::penColour(2))};
const char* const kMethodNames[3] = {"linear", "cosine", "cubic"};

// The caption sits at (10, 10) in a 50-pixel font; everything dark on the
// canvas belongs to it.
constexpr int kCaptionRight = 760;
constexpr int kCaptionBottom = 75;

// The starting heights: the program never seeds rand(), and glibc's
// unseeded generator is the one srand(1) gives.
inline Heights startingHeights() {
    std::srand(1);
    return model::startingHeights();
}

inline bool isDark(xh::Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; }

inline bool inside(int x, int y) { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; }

// Twenty magenta discs of radius 5 centred at (40 i, 600 - h[i]).
inline std::string discProblems(const xh::Image& shot, const Heights& h) {
    std::ostringstream out;
    for (int i = 0; i < kPoints; ++i) {
        const int cx = model::markerX(i);
        const int cy = model::markerY(h, i);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                if (dx * dx + dy * dy > 9 || !inside(cx + dx, cy + dy)) continue;
                if (shot.pixel(cx + dx, cy + dy) != kMagenta) {
                    out << "disc " << i << " not magenta at (" << cx + dx << "," << cy + dy << "); ";
                    dy = dx = 4;
                }
            }
        const int offsets[4][2] = {{8, 0}, {-8, 0}, {0, 8}, {0, -8}};
        for (const auto& o : offsets) {
            const int x = cx + o[0];
            const int y = cy + o[1];
            if (inside(x, y) && shot.pixel(x, y) == kMagenta)
                out << "disc " << i << " too large at (" << x << "," << y << "); ";
        }
    }
    return out.str();
}

// The curve of the method: present within two rows of the kernel's value at
// three columns of every segment, nowhere far from the kernel's values of
// the neighbouring columns, and no pixel of another method's colour.
inline std::string curveProblems(const xh::Image& shot, const Heights& h, int mode) {
    std::ostringstream out;
    const xh::Rgb colour = kCurveColours[mode];
    for (int seg = 0; seg < kPoints; ++seg)
        for (int offset : {10, 20, 30}) {
            const int x = kSpacing * seg + offset;
            const int y = curveY(h, mode, x);
            if (y < kCaptionBottom) continue;  // under the caption
            bool found = false;
            for (int dy = -2; dy <= 2 && !found; ++dy)
                found = inside(x, y + dy) && shot.pixel(x, y + dy) == colour;
            if (!found)
                out << kMethodNames[mode] << " curve missing near (" << x << "," << y << "); ";
        }
    int strays = 0;
    for (int x = 0; x < kWidth; ++x) {
        int low = curveY(h, mode, x);
        int high = low;
        for (int n = x - 2; n <= x + 2; ++n) {
            if (n >= kWidth) continue;
            low = std::min(low, curveY(h, mode, n));
            high = std::max(high, curveY(h, mode, n));
        }
        for (int y = 0; y < kHeight; ++y) {
            const xh::Rgb c = shot.pixel(x, y);
            for (int m = 0; m < 3; ++m) {
                if (c != kCurveColours[m]) continue;
                if (m != mode) {
                    if (strays++ < 5)
                        out << kMethodNames[m] << " colour at (" << x << "," << y << "); ";
                } else if (y < low - 3 || y > high + 3) {
                    if (strays++ < 5)
                        out << "curve pixel off its course at (" << x << "," << y << "), expected "
                            << low << ".." << high << "; ";
                }
            }
        }
    }
    return out.str();
}

// The number of dark (caption) pixels, and whether any lies outside the
// caption's corner.
inline int captionPixels(const xh::Image& shot, bool& outsideCorner) {
    int count = 0;
    outsideCorner = false;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (isDark(shot.pixel(x, y))) {
                ++count;
                if (x >= kCaptionRight || y >= kCaptionBottom) outsideCorner = true;
            }
    return count;
}

inline std::string captionProblems(const xh::Image& shot, bool expectCaption) {
    bool outsideCorner = false;
    const int count = captionPixels(shot, outsideCorner);
    std::ostringstream out;
    if (outsideCorner) out << "dark pixels outside the caption corner; ";
    if (expectCaption && count < 300) out << "caption missing (" << count << " dark pixels); ";
    if (!expectCaption && count > 0) out << "caption shown (" << count << " dark pixels); ";
    return out.str();
}

// The bottom band below every point and curve (heights are 100 ... 499 and
// the linear and cosine curves stay between their points) is plain white.
inline std::string backgroundProblems(const xh::Image& shot) {
    for (int y = 510; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (shot.pixel(x, y) != kWhite) {
                std::ostringstream out;
                out << "canvas not white at (" << x << "," << y << "); ";
                return out.str();
            }
    return {};
}

// Everything a frame of the method shows: the discs, the curve and the
// caption (when expected).
inline std::string frameProblems(const xh::Image& shot, const Heights& h, int mode, bool caption) {
    return discProblems(shot, h) + curveProblems(shot, h, mode) + captionProblems(shot, caption);
}

// What is wrong with `shot` as a frame of the method, caption and all,
// while point `index` of h follows the pointer at canvas y `pointerY`: the
// point centred on the pointer's row, or on the top row when the pointer
// is above the canvas. The check of a drag of that point.
inline std::string draggedFrameProblems(const xh::Image& shot, Heights h, int index, int pointerY, int mode) {
    if (shot.width() != kWidth || shot.height() != kHeight) return "not a picture of 800 x 600";
    h[static_cast<std::size_t>(index)] = kHeight - std::max(pointerY, 0);
    return frameProblems(shot, h, mode, true);
}

// The caption's corner, to tell the three captions apart.
inline xh::Image captionCorner(const xh::Image& shot) {
    xh::Image corner(kCaptionRight, kCaptionBottom);
    for (int y = 0; y < kCaptionBottom; ++y)
        for (int x = 0; x < kCaptionRight; ++x) {
            const xh::Rgb c = shot.pixel(x, y);
            corner.setPixel(x, y, isDark(c) ? xh::Rgb{0, 0, 0} : kWhite);
        }
    return corner;
}

}  // namespace curvelab
}  // namespace e2e

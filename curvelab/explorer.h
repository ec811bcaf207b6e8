// curvelab's fixed tables and its point geometry.
#pragma once

#include <cmath>

#include "extended.h"
#include "kit.h"

// The distance between (x1, y1) and (x2, y2): the sum of squares formed in
// extended precision and rounded to double, its square root rounded to float.
float pointDistance(float x1, float y1, float x2, float y2);

// pointDistance with the sum of squares formed in the extended type X
// (pointDistance uses Extended).
template <class X>
float pointDistanceIn(float x1, float y1, float x2, float y2) {
    const X dx = static_cast<X>(x2) - x1;
    const X dy = static_cast<X>(y2) - y1;
    const double squared = static_cast<double>(dx * dx + dy * dy);
    return static_cast<float>(std::sqrt(squared));
}

// The caption of a method (0 linear, 1 cosine, 2 cubic) as Windows-1251 bytes.
const char* methodCaption(int mode);

// The pen colour of a method's curve: dark red, dark green, dark blue.
KitColor methodPenColor(int mode);

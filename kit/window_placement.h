// Where the kit puts a new window, the same rule on every desktop: centred
// on an area (the screen, or a box's canvas), then moved as little as
// needed to keep the whole window on the usable part of the screen (the
// work area, without panels and docks). A window larger than the work area
// keeps its top-left corner on the work area's, so that its caption and
// the canvas's top-left corner stay in sight.
//
// Thread rules: pure functions, any thread. Depends on nothing but the
// plane's shapes (plane.h).
#pragma once

#include "plane.h"

namespace kit {

struct ScreenArea {
    PlaneRect bounds;  // the whole display
    PlaneRect usable;  // without panels and docks
};

// The top-left corner that centres a width x height window on `over`
// (halves rounded toward zero), moved as far as needed to keep the window
// inside `usable`; a window larger than that area starts at its top-left
// corner instead of off-screen. Sizes and positions may be anywhere in the
// int range: the arithmetic cannot overflow.
Point centredOn(const PlaneRect& over, int width, int height, const PlaneRect& usable);

}  // namespace kit

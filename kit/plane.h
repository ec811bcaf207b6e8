// A rectangle and a point on a plane of whole pixels (the screen, a window,
// a picture): the one shape the kit measures areas and positions with, from
// window placement to the hit-testing of the message box's buttons.
//
// Thread rules: plain values, any thread. Depends on nothing.
#pragma once

namespace kit {

struct PlaneRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // True when (px, py) lies inside [x, x + width) x [y, y + height).
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

struct Point {
    int x = 0;
    int y = 0;
};

}  // namespace kit

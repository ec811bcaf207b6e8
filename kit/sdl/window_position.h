// Where the kit puts a window: centred on an area, but never with its
// top-left corner off the usable part of the screen.
#pragma once

namespace kit {

struct PlaneRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct ScreenArea {
    PlaneRect bounds;  // the whole display
    PlaneRect usable;  // without panels and docks
};

// The top-left corner that centres a width x height window on `over`,
// moved as far as needed to keep the window inside the usable area; a
// window larger than that area starts at its top-left corner instead of
// off-screen.
Point centredOn(const PlaneRect& over, int width, int height, const PlaneRect& usable);

}  // namespace kit

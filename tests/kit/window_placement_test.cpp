// The one window-placement rule of both desktop backends: the canvas
// centred on its screen and boxes centred on their canvas, the whole window
// kept on the work area, a window larger than the work area at its
// top-left corner.
#include <gtest/gtest.h>

#include <climits>

#include "window_placement.h"

namespace {

struct Case {
    const char* what;
    kit::PlaneRect over;  // what the window is centred on
    int width, height;
    kit::PlaneRect usable;  // the work area
    int x, y;
};

TEST(WindowPlacement, CentredAndKeptWhollyOnTheWorkArea) {
    const Case cases[] = {
        // The window fits.
        {"fits: centred", {0, 0, 1280, 1024}, 800, 600, {0, 0, 1280, 1024}, 240, 212},
        {"odd halves round toward zero", {0, 0, 1280, 1024}, 801, 601, {0, 0, 1280, 1024}, 239, 211},
        {"a framed canvas, centred", {0, 0, 1280, 1024}, 806, 628, {0, 0, 1280, 1024}, 237, 198},
        {"odd screen size", {0, 0, 1281, 1025}, 806, 628, {0, 0, 1281, 1025}, 237, 198},
        {"exactly the screen", {0, 0, 806, 628}, 806, 628, {0, 0, 806, 628}, 0, 0},
        // Larger than the work area: its top-left corner on the area's.
        {"wider and taller than the screen", {0, 0, 640, 480}, 800, 600, {0, 0, 640, 480}, 0, 0},
        {"only wider", {0, 0, 640, 480}, 800, 400, {0, 0, 640, 480}, 0, 40},
        {"only taller", {0, 0, 1280, 480}, 806, 628, {0, 0, 1280, 480}, 237, 0},
        {"only wider, tall screen", {0, 0, 640, 1024}, 806, 628, {0, 0, 640, 1024}, 0, 198},
        {"larger than an area below a panel", {0, 0, 640, 480}, 800, 600, {0, 30, 640, 450}, 0, 30},
        {"larger than an area right of a panel", {0, 0, 640, 480}, 806, 628, {48, 0, 592, 480}, 48, 0},
        // The work area is offset by panels: the far edges count too.
        {"a top panel the centred window clears", {0, 0, 1280, 1024}, 800, 600, {0, 30, 1280, 994}, 240, 212},
        {"a top panel the centred window would overlap", {0, 0, 1280, 700}, 806, 628, {0, 40, 1280, 660}, 237, 40},
        {"a bottom panel the centred window would overlap", {0, 0, 1280, 1024}, 806, 1000, {0, 0, 1280, 984},
         237, 0},
        {"a right dock the centred window would overlap", {0, 0, 1000, 800}, 900, 600, {0, 0, 940, 800}, 40, 100},
        // On a second monitor: its own screen and work area, wherever it is.
        {"second monitor to the right", {1280, 0, 1920, 1080}, 800, 600, {1280, 0, 1920, 1040}, 1840, 240},
        {"second monitor to the left", {-1920, 0, 1920, 1080}, 800, 600, {-1920, 0, 1920, 1080}, -1360, 240},
        {"second monitor above, larger window", {0, -768, 1024, 768}, 1100, 800, {0, -768, 1024, 740}, 0, -768},
        // Boxes centred on their canvas.
        {"a box on its canvas", {240, 212, 800, 600}, 300, 100, {0, 0, 1280, 1024}, 490, 462},
        {"canvas partly off-screen", {-400, -300, 800, 600}, 300, 100, {0, 0, 1280, 1024}, 0, 0},
        {"... past the far corner", {1000, 900, 800, 600}, 300, 100, {0, 0, 1280, 1024}, 980, 924},
        {"a box on a canvas at 0,0", {0, 0, 800, 600}, 470, 110, {0, 0, 640, 480}, 165, 245},
        // Near the limits of int: no overflow.
        {"huge area", {INT_MAX - 10, INT_MAX - 10, 10, 10}, 4, 4, {INT_MAX - 10, INT_MAX - 10, 10, 10},
         INT_MAX - 7, INT_MAX - 7},
        {"far negative", {INT_MIN, INT_MIN, 100, 100}, 50, 50, {INT_MIN, INT_MIN, 100, 100}, INT_MIN + 25,
         INT_MIN + 25},
    };
    for (const Case& c : cases) {
        const kit::Point p = kit::centredOn(c.over, c.width, c.height, c.usable);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

}  // namespace

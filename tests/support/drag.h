// A drag with the real pointer that a slow program cannot miss, on any
// display the caller drives (X11 through XTEST, Wayland through the
// compositor's virtual pointer).
//
// The button goes down over the point, then the pointer moves at most two
// pixels on each axis, which stays within a point's grab reach even when
// the program reads the press only after that move; then it follows the
// path. At every step the drag goes on only once the window shows the
// point there, and also differs from its picture before the press: a point
// found within a pixel or two passes, unmoved, for one moved two pixels,
// and only a point that was taken changes the picture. The button comes up
// only once the point shows at the end of the path. No fixed pauses: every
// wait is on what the window shows, so a busy machine only makes it slower.
//
// One thread: everything runs on the caller's, through the caller's verbs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xharness.h"

namespace xh {

// A pixel of the program's picture (its own coordinates, at any scale the
// window shows it).
struct ProgramPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(ProgramPoint a, ProgramPoint b) { return a.x == b.x && a.y == b.y; }
};

// What a drag needs of the display, in the window's program pixels.
struct DragHand {
    std::function<void(ProgramPoint)> moveTo;  // the pointer over that pixel of the window
    std::function<void()> press;               // the left button down
    std::function<void()> release;             // and up
    std::function<Image()> capture;            // the window's picture now; empty when there is none
};

// What is wrong with `picture` as the window of a point dragged by a
// pointer at `pointer`; empty when nothing is.
using DragCheck = std::function<std::string(const Image& picture, ProgramPoint pointer)>;

// The pointer's positions after the press at `from`: a first move of at
// most two pixels on each axis toward the path's first position, then the
// path itself. A path that starts at `from` gets no first move of its own.
std::vector<ProgramPoint> dragSteps(ProgramPoint from, const std::vector<ProgramPoint>& path);

// Drags from `from` through dragSteps(from, path), waiting up to
// `timeoutMs` at each step for a picture that differs from the one before
// the press and that `check` finds nothing wrong with; the button is
// released in every case. Returns "" when the point followed to the end,
// else the step where it stopped, where the pointer was and what `check`
// last found wrong.
std::string dragThrough(const DragHand& hand, ProgramPoint from, const std::vector<ProgramPoint>& path,
                        const DragCheck& check, int timeoutMs = 10000);

}  // namespace xh

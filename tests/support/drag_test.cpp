// The drag's pointer path: its first move after the press stays within a
// point's grab reach (at most two pixels on each axis) whichever way the
// path goes, and the rest is the path as given.
#include <gtest/gtest.h>

#include <vector>

#include "drag.h"

namespace {

using xh::ProgramPoint;

struct StepsCase {
    const char* name;
    ProgramPoint from;
    std::vector<ProgramPoint> path;
    std::vector<ProgramPoint> steps;
};

TEST(DragSteps, AFirstMoveWithinTheGrabsReachThenThePath) {
    const StepsCase cases[] = {
        {"down", {200, 165}, {{200, 315}}, {{200, 167}, {200, 315}}},
        {"up", {200, 465}, {{201, 435}, {200, 315}}, {{201, 463}, {201, 435}, {200, 315}}},
        {"left and up", {50, 50}, {{0, -80}}, {{48, 48}, {0, -80}}},
        {"a first goal nearer than two pixels", {10, 10}, {{11, 9}, {11, 100}}, {{11, 9}, {11, 100}}},
        {"a path from the press itself", {10, 10}, {{10, 10}, {10, 40}}, {{10, 10}, {10, 40}}},
        {"repeats once", {10, 10}, {{10, 40}, {10, 40}, {10, 0}}, {{10, 12}, {10, 40}, {10, 0}}},
        {"no path", {10, 10}, {}, {}},
    };
    for (const StepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ProgramPoint> steps = xh::dragSteps(c.from, c.path);
        ASSERT_EQ(steps.size(), c.steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].x, c.steps[i].x) << "step " << i;
            EXPECT_EQ(steps[i].y, c.steps[i].y) << "step " << i;
        }
    }
}

}  // namespace

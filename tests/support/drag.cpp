/*
 * Turns a drag into a list of pointer positions and plays them one by one, using the picture taken
 * before the press as the yardstick for every step. Each position is held until a fresh capture
 * both differs from that picture and satisfies the caller's check, so the next move never
 * overtakes the window. Both ways out after the press release the button.
 */
#include "drag.h"

#include <algorithm>
#include <sstream>

namespace xh {

namespace {

// At most two pixels from 0 toward `distance`.
int smallMove(int distance) { return std::clamp(distance, -2, 2); }

}  // namespace

std::vector<ProgramPoint> dragSteps(ProgramPoint from, const std::vector<ProgramPoint>& path) {
    std::vector<ProgramPoint> steps;
    // From (100, 200) toward (110, 199) the first step is (102, 199): each axis is limited
    // separately.
    if (!path.empty() && !(path.front() == from))
        steps.push_back({from.x + smallMove(path.front().x - from.x), from.y + smallMove(path.front().y - from.y)});
    for (const ProgramPoint& p : path)
        if (steps.empty() || !(steps.back() == p)) steps.push_back(p);
    return steps;
}

std::string dragThrough(const DragHand& hand, ProgramPoint from, const std::vector<ProgramPoint>& path,
                        const DragCheck& check, int timeoutMs) {
    const Image before = hand.capture();
    // Returns before the press, so there is no button to release.
    if (before.empty()) return "no picture of the window before the drag";
    const std::vector<ProgramPoint> steps = dragSteps(from, path);
    hand.moveTo(from);
    hand.press();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ProgramPoint at = steps[i];
        hand.moveTo(at);
        // Lives outside the polled function so that the reason from the last attempt is there for
        // the message.
        std::string wrong;
        const bool shown = waitFor(
            [&] {
                const Image picture = hand.capture();
                if (picture.empty()) {
                    wrong = "no picture of the window";
                } else if (samePicture(picture, before)) {
                    wrong = "the window still shows its picture before the drag";
                } else {
                    wrong = check(picture, at);
                }
                return wrong.empty();
            },
            timeoutMs, 30);
        if (!shown) {
            hand.release();
            std::ostringstream out;
            out << "the drag from (" << from.x << "," << from.y << ") stopped at step " << i + 1 << " of "
                << steps.size() << ", the pointer at (" << at.x << "," << at.y << "): " << wrong;
            return out.str();
        }
    }
    hand.release();
    return "";
}

}  // namespace xh

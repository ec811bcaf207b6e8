// curvelab: twenty control points and a curve through them, drawn with
// linear, cosine or cubic interpolation. The space bar moves to the next
// method; the left mouse button drags a point up and down.
#include <cstdint>
#include <cstdlib>

#include "explorer.h"
#include "extended.h"
#include "interpolation.h"
#include "kit.h"
#include "truncation.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPointCount = 20;
constexpr int kSpacing = 40;
constexpr double kMarkerRadius = 5;
constexpr float kGrabDistance = 5;

std::int32_t heights[kPointCount];
std::int32_t mode = 0;
bool dragging = false;
std::int32_t draggedIndex = -1;

// A held key makes the state negative, whereas the toggle bit alone gives 1, which lies outside
// the range and does not count as held.
bool spaceHeld() {
    const SHORT state = GetKeyState(VK_SPACE);
    return state >= -128 && state <= -1;
}

// The kernel of the current method at column offset t of the segment whose
// samples are s0 ... s3.
std::int32_t curveValue(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3, float t) {
    switch (mode) {
        case 0: return interpolateLinear(s1, s2, t);
        case 1: return interpolateCosine(s1, s2, t);
        default: return interpolateCubic(s0, s1, s2, s3, t);
    }
}

void drawCurve() {
    float previousY = 300;
    for (int x = 0; x < kWidth; ++x) {
        const int seg = x / kSpacing;
        // For x = 90 the segment is 2 and t = 10 / 40 = 0.25; t stops at 39 / 40 before the next
        // segment.
        const float t = static_cast<float>(static_cast<Extended>(x % kSpacing) / kSpacing);
        // Neighbours wrap round the array: segment 0 takes s0 from point 19, and segment 19 takes
        // s2 from point 0. Adding kPointCount keeps the index from going negative.
        const std::int32_t s0 = heights[(seg + kPointCount - 1) % kPointCount];
        const std::int32_t s1 = heights[seg];
        const std::int32_t s2 = heights[(seg + 1) % kPointCount];
        const std::int32_t s3 = heights[(seg + 2) % kPointCount];
        txSetColor(methodPenColor(mode), 2);
        // 600 - value, wrapping like the 32-bit arithmetic it is.
        const auto y = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(kHeight) - static_cast<std::uint32_t>(curveValue(s0, s1, s2, s3, t)));
        txLine(x - 1, previousY, x, y);
        previousY = static_cast<float>(y);
    }
}

void drawMarkersAndDrag() {
    // txSetColor sets the text colour too, and txTextOut shows a transparent one as black, so the
    // caption later in the frame is black rather than the curve's colour.
    txSetColor(kitTransparent, 1);
    txSetFillColor(0xFF00FF);
    for (int j = 0; j < kPointCount; ++j) {
        const double cx = kSpacing * j;
        const double cy = kHeight - static_cast<double>(heights[j]);
        drawCircle(cx, cy, kMarkerRadius);
        if (mouseButtons() % 2 != 1) {
            dragging = false;
        } else if (!dragging) {
            const float distance = pointDistance(static_cast<float>(cx), static_cast<float>(cy),
                                                 static_cast<float>(mouseX()), static_cast<float>(mouseY()));
            // The first marker in index order within reach wins; setting dragging stops later
            // markers in this pass from taking over.
            if (distance <= kGrabDistance) {
                dragging = true;
                draggedIndex = j;
            }
        } else if (j == draggedIndex) {
            // Undoes the flip used for cy. The marker is already drawn, so it moves on the next
            // frame.
            heights[j] = truncateToInt32(kHeight - mouseY());
        }
    }
}

}  // namespace

int main() {
    createCanvas(kWidth, kHeight, true);
    for (int i = 0; i < kPointCount; ++i) {
        heights[i] = std::rand() % 400 + 100;
        drawCircle(kSpacing * i, kHeight - heights[i], kMarkerRadius);
    }
    dragging = false;
    draggedIndex = -1;
    txSelectFont("Arial", 50, 0, 0, false, false, false);
    mode = 0;

    for (;;) {
        txSetFillColor(0xFFFFFF);
        txClear();
        beginDrawing();
        drawCurve();
        drawMarkersAndDrag();
        if (spaceHeld()) {
            // Advances once per press: the loop below waits for the release, and canvasSleep lets
            // the window refresh meanwhile.
            mode = mode + 1;
            while (spaceHeld()) canvasSleep(0);
        }
        // Without this wrap, mode 3 would reach the default case of curveValue and draw the cubic
        // curve again.
        mode = mode % 3;
        txTextOut(10, 10, methodCaption(mode));
        endDrawing();
    }
}

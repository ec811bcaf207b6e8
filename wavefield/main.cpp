// wavefield: an 80 x 60 field of sine waves with random phases, enlarged
// bilinearly to 800 x 600 every frame, with the frame rate in the corner.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "field.h"
#include "framebuffer.h"
#include "kit.h"

int main() {
    createFrameBuffer(kPictureWidth, kPictureHeight, "Perlin noise demo");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    auto* phases = new std::int32_t[kCellCount];
    auto* values = new std::int32_t[kCellCount];
    fillPhases(phases);

    int frameNumber = 0;
    for (;;) {
        frameNumber = nextFrameNumber(frameNumber);
        beginDrawing();
        updateField(phases, values, frameNumber);
        upscaleField(values);
        presentFrame();
        drawFrameRate(true);
        endDrawing();
    }
}

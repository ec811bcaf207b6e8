// cloudsky: a new cloudy sky every frame, the sum of eight octaves of value
// noise coloured from sky blue to near white.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "framebuffer.h"
#include "sky.h"
#include "skyframes.h"

int main() {
    createFrameBuffer(kSkyWidth, kSkyHeight, "Different use of Perlin Noise function");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // The frames' draws and interpolation run on threads started once; the
    // pictures and the draws are those of sumOctaves and paintSky.
    startSkyFrames();
    std::uint8_t noiseField[kSkyWidth * kSkyHeight];
    for (;;) {
        renderSkyFrame(noiseField);
        presentFrame();
    }
}

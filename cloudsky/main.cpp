// cloudsky: a new cloudy sky every frame, the sum of eight octaves of value
// noise coloured from sky blue to near white.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "framebuffer.h"
#include "noise.h"
#include "sky.h"

int main() {
    createFrameBuffer(kSkyWidth, kSkyHeight, "Different use of Perlin Noise function");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Lives for the whole run and is refilled every frame.
    std::uint8_t noiseField[kSkyWidth * kSkyHeight];
    for (;;) {
        sumOctaves(kSkyWidth, kSkyHeight, noiseField);
        paintSky(noiseField);
        presentFrame();
    }
}

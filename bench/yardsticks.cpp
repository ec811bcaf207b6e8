// Noise fields a user might take from a library instead: an 8-octave field
// of the cloud sky's size from libnoise's Perlin module and from
// stb_perlin's fractal sum.
#include "yardsticks.h"

#include <libnoise/noise.h>

#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>

double libnoiseField(int width, int height) {
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(8);
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) sum += perlin.GetValue(x / 128.0, y / 128.0, 0.5);
    }
    return sum;
}

double stbPerlinField(int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            sum += stb_perlin_fbm_noise3(static_cast<float>(x) / 128.0f, static_cast<float>(y) / 128.0f, 0.5f, 2.0f,
                                         0.5f, 8);
        }
    }
    return sum;
}

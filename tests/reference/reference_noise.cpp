// The straightforward value-noise octaves and sky colouring loop.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "framebuffer.h"
#include "interpolation.h"
#include "reference.h"
#include "sky.h"

namespace {

// For k below cellSize the position stays under 1: a cell of 4 samples uses 0, 0.25, 0.5 and 0.75.
float cellPosition(int k, int cellSize) {
    return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(cellSize));
}

}  // namespace

// Needs a nonzero amplitude of at most 256, so that each remainder fits a byte. Integer division
// drops partial cells: 512 rows with cellSize 3 make 170 cells, which leaves the last two rows as
// the caller set them.
void referenceGenerateOctave(int width, int height, int amplitude, int cellSize, std::uint8_t* out) {
    const int nx = width / cellSize;
    const int ny = height / cellSize;
    const std::size_t columns = static_cast<std::size_t>(nx) + 1;
    const std::size_t rows = static_cast<std::size_t>(ny) + 1;
    std::vector<std::uint8_t> lattice(columns * rows);

    // The extra column and row supply the far corners of the last cells. The nesting order fixes
    // which draw lands on which corner, so swapping the loops would change the picture for the
    // same seed.
    for (std::size_t i = 0; i < columns; ++i) {
        for (std::size_t j = 0; j < rows; ++j) {
            lattice[i * rows + j] = static_cast<std::uint8_t>(std::rand() % amplitude);
        }
    }

    const std::size_t stride = static_cast<std::size_t>(width);
    for (int cx = 0; cx < nx; ++cx) {
        for (int cy = 0; cy < ny; ++cy) {
            const std::size_t left = static_cast<std::size_t>(cx) * rows;
            const std::size_t right = left + rows;
            const std::uint8_t topLeft = lattice[left + static_cast<std::size_t>(cy)];
            const std::uint8_t topRight = lattice[right + static_cast<std::size_t>(cy)];
            const std::uint8_t bottomLeft = lattice[left + static_cast<std::size_t>(cy) + 1];
            const std::uint8_t bottomRight = lattice[right + static_cast<std::size_t>(cy) + 1];
            const std::size_t x0 = static_cast<std::size_t>(cx) * static_cast<std::size_t>(cellSize);
            const std::size_t y0 = static_cast<std::size_t>(cy) * static_cast<std::size_t>(cellSize);
            const std::size_t lastRow = y0 + static_cast<std::size_t>(cellSize) - 1;

            for (int k = 0; k < cellSize; ++k) {
                const float t = cellPosition(k, cellSize);
                const std::size_t x = x0 + static_cast<std::size_t>(k);
                std::uint8_t* top = out + y0 * stride + x;
                // The bottom edge goes into the cell's own last row. With cellSize 1 both pointers
                // name the same sample, and the bottom value, written second, is the one kept.
                std::uint8_t* bottom = out + lastRow * stride + x;
                *top = interpolateByte(topLeft, topRight, t);
                *bottom = interpolateByte(bottomLeft, bottomRight, t);
                for (int m = 0; m < cellSize; ++m) {
                    const float u = cellPosition(m, cellSize);
                    // Both ends are reread on each step. The last step overwrites the scratch
                    // value in the bottom row, which is harmless because b has been read by then.
                    const std::uint8_t a = *top;
                    const std::uint8_t b = *bottom;
                    out[(y0 + static_cast<std::size_t>(m)) * stride + x] = interpolateByte(a, b, u);
                }
            }
        }
    }
}

void referenceSumOctaves(int width, int height, std::uint8_t* out) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::fill(out, out + count, std::uint8_t{0});
    std::vector<std::uint8_t> octave(count);
    // Doubling from 1 ends after 128. The first octave adds only zeros (rand() % 1) but still
    // consumes its draws, so skipping it would shift all later octaves.
    for (int amplitude = 1; amplitude <= 255; amplitude += amplitude) {
        // Without this, samples outside whole cells would add the previous octave's values again.
        std::fill(octave.begin(), octave.end(), std::uint8_t{0});
        referenceGenerateOctave(width, height, amplitude, amplitude, octave.data());
        for (std::size_t i = 0; i < count; ++i) {
            // The largest corner values, 0 + 1 + 3 + ... + 127, total 247, which still fits a
            // byte.
            out[i] = static_cast<std::uint8_t>(out[i] + octave[i]);
        }
    }
}

void referencePaintSky(const std::uint8_t* field) {
    const int count = kSkyWidth * kSkyHeight;
    for (int pos = 0; pos < count; ++pos) {
        const SkyColor c = skyColor(field[pos]);
        putPixel(pos % kSkyWidth, pos / kSkyWidth, c.red, c.green, c.blue);
    }
}

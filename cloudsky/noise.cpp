// The straightforward value-noise octaves: the reference that any faster
// version must match sample for sample and draw for draw.
#include "noise.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interpolation.h"

namespace {

// Returns the calling thread's buffer with room for at least size bytes;
// it only ever grows, so a steady size allocates nothing after the first
// call.
std::uint8_t* workspace(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
    return buffer.data();
}

std::vector<std::uint8_t>& latticeBuffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

std::vector<std::uint8_t>& octaveBuffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

// Position k / S inside a cell, formed in extended precision and passed
// on as a float.
float cellPosition(int k, int cellSize) {
    return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(cellSize));
}

}  // namespace

void generateOctave(int width, int height, int amplitude, int cellSize, std::uint8_t* out) {
    const int nx = width / cellSize;
    const int ny = height / cellSize;
    const std::size_t columns = static_cast<std::size_t>(nx) + 1;
    const std::size_t rows = static_cast<std::size_t>(ny) + 1;
    std::uint8_t* lattice = workspace(latticeBuffer(), columns * rows);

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
                std::uint8_t* bottom = out + lastRow * stride + x;
                *top = interpolateByte(topLeft, topRight, t);
                // The cell's last row holds the lower edge until the column
                // pass reaches it.
                *bottom = interpolateByte(bottomLeft, bottomRight, t);
                for (int m = 0; m < cellSize; ++m) {
                    const float u = cellPosition(m, cellSize);
                    const std::uint8_t a = *top;
                    const std::uint8_t b = *bottom;
                    out[(y0 + static_cast<std::size_t>(m)) * stride + x] = interpolateByte(a, b, u);
                }
            }
        }
    }
}

void sumOctaves(int width, int height, std::uint8_t* out) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::memset(out, 0, count);
    std::uint8_t* octave = workspace(octaveBuffer(), count);

    for (int amplitude = 1; amplitude <= 255; amplitude += amplitude) {
        // Samples outside the octave's whole cells stay unwritten; clearing
        // first makes them add zero instead of an earlier octave's values.
        if (width % amplitude != 0 || height % amplitude != 0) std::memset(octave, 0, count);
        generateOctave(width, height, amplitude, amplitude, octave);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(out[i] + octave[i]);
        }
    }
}

// Value-noise octaves. The octaves of the sum interpolate through
// precomputed kernel tables, built at the first use in a few milliseconds; any other octave shape takes the kernel call
// by call. Both give the samples of the algorithm's write order exactly.
#include "noise.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "extended.h"
#include "interpolation.h"
#include "kernels.h"

namespace {

// Position k / S inside a cell, formed in extended precision and passed
// on as a float.
float cellPosition(int k, int cellSize) {
    return static_cast<float>(static_cast<Extended>(k) / static_cast<Extended>(cellSize));
}

// log2 of S when S is a power of two from 1 to 128, otherwise -1.
int octaveIndex(int cellSize) {
    for (int o = 0; o < kOctaveCount; ++o) {
        if (cellSize == (1 << o)) return o;
    }
    return -1;
}

// How close to a whole number a double estimate of a table value may come
// before the value is formed exactly instead. The estimate is within 2^-40
// of the kernel's value (below), so a margin of 2^-30 leaves the estimate's
// whole part certain.
constexpr double kWholeMargin = 1.0 / (1 << 30);

// One position k / S of a table: T[k][a][b] for all a, b < S into row.
// The kernel's value there is v = a * (1 - w) + b * w in extended
// precision, truncated. Its two products depend on a alone and on b alone,
// so they are formed once per a and per b; the sum is first estimated in
// double (values below 128, each term with an error of at most 2^-46, the
// kernel's own rounding at most 2^-55), and only where the estimate lies
// within kWholeMargin of a whole number (t = 0, a = b, t = 1/2 with a + b
// even, a few percent of the entries) is the extended sum formed and
// truncated as the kernel does.
void fillTablePosition(int s, float position, std::uint8_t* row, Extended* exactA, Extended* exactB,
                       double* nearA, double* nearB) {
    // The weight as the kernel stores it (interpolateCosine).
    const Extended lw = kernels::cosineWeight<Extended>(position);
    const Extended rest = Extended(1) - lw;
    for (int i = 0; i < s; ++i) {
        exactA[i] = static_cast<Extended>(i) * rest;
        exactB[i] = static_cast<Extended>(i) * lw;
        nearA[i] = static_cast<double>(exactA[i]);
        nearB[i] = static_cast<double>(exactB[i]);
    }
    for (int a = 0; a < s; ++a) {
        const double ea = nearA[a];
        std::uint8_t* out = row + static_cast<std::size_t>(a) * static_cast<std::size_t>(s);
        for (int b = 0; b < s; ++b) {
            const double estimate = ea + nearB[b];
            const int whole = static_cast<int>(estimate);  // 0 <= estimate < 128
            const double fraction = estimate - whole;
            if (fraction > kWholeMargin && fraction < 1.0 - kWholeMargin) {
                out[b] = static_cast<std::uint8_t>(whole);
            } else {
                out[b] = kernels::truncateToByte(exactA[a] + exactB[b]);
            }
        }
    }
}

// The kernel tables for S = 1, 2, ... 128, built once, each entry exactly
// the kernel's value (see fillTablePosition).
struct CosineTables {
    std::vector<std::uint8_t> table[kOctaveCount];
    CosineTables() {
        std::vector<Extended> exact(2 * static_cast<std::size_t>(kLargestCell));
        std::vector<double> near(2 * static_cast<std::size_t>(kLargestCell));
        for (int o = 0; o < kOctaveCount; ++o) {
            const int s = 1 << o;
            const std::size_t square = static_cast<std::size_t>(s) * static_cast<std::size_t>(s);
            std::vector<std::uint8_t>& t = table[o];
            t.resize(square * static_cast<std::size_t>(s));
            for (int k = 0; k < s; ++k) {
                fillTablePosition(s, cellPosition(k, s), t.data() + static_cast<std::size_t>(k) * square,
                                  exact.data(), exact.data() + kLargestCell, near.data(), near.data() + kLargestCell);
            }
        }
    }
};

const CosineTables& cosineTables() {
    static const CosineTables tables;
    return tables;
}

// One octave of power-of-two cell size S >= 2 whose lattice values all lie
// below S, seen through its kernel table.
struct TableOctave {
    const std::uint8_t* lattice;  // column by column, rows values a column
    const std::uint8_t* table;    // cosineTable(S)
    int rows;                     // ny + 1
    int nx;
    int ny;
    int shift;                    // log2 S
};

TableOctave tableOctave(const std::uint8_t* lattice, int width, int height, int shift) {
    const int s = 1 << shift;
    return TableOctave{lattice, cosineTables().table[shift].data(), height / s + 1, width / s, height / s, shift};
}

// The top and bottom edge rows of cell row cy for every whole-cell column:
// top[x] = T[k][L[cx][cy]][L[cx+1][cy]], bottom[x] = T[k][L[cx][cy+1]][L[cx+1][cy+1]].
void cellRowEdges(const TableOctave& o, int cy, std::uint8_t* top, std::uint8_t* bottom) {
    const int s = 1 << o.shift;
    for (int cx = 0; cx < o.nx; ++cx) {
        const std::uint8_t* left = o.lattice + static_cast<std::size_t>(cx) * static_cast<std::size_t>(o.rows) + cy;
        const std::uint8_t* right = left + o.rows;
        const unsigned topLeft = left[0], topRight = right[0];
        const unsigned bottomLeft = left[1], bottomRight = right[1];
        std::uint8_t* t = top + cx * s;
        std::uint8_t* b = bottom + cx * s;
        for (int k = 0; k < s; ++k) {
            const unsigned kRow = static_cast<unsigned>(k) << o.shift;
            t[k] = o.table[((kRow + topLeft) << o.shift) | topRight];
            b[k] = o.table[((kRow + bottomLeft) << o.shift) | bottomRight];
        }
    }
}

// Row m of a cell row from its edges: T[m][top[x]][bottom[x]] for x below
// count, stored (add = false) or added in 8 bits (add = true) into row.
template <bool add>
void cellRowSamples(const TableOctave& o, int m, const std::uint8_t* top, const std::uint8_t* bottom, int count,
                    std::uint8_t* row) {
    const std::uint8_t* tm = o.table + (static_cast<std::size_t>(m) << (2 * o.shift));
    const unsigned shift = static_cast<unsigned>(o.shift);
    for (int x = 0; x < count; ++x) {
        const std::uint8_t v = tm[(static_cast<unsigned>(top[x]) << shift) | bottom[x]];
        if (add) {
            row[x] = static_cast<std::uint8_t>(row[x] + v);
        } else {
            row[x] = v;
        }
    }
}

// The octave as the algorithm reads, kernel call by kernel call, for cell
// sizes and amplitudes the tables do not cover.
void fillOctaveByKernel(int width, int nx, int ny, int cellSize, const std::uint8_t* lattice, std::uint8_t* out) {
    const std::size_t rows = static_cast<std::size_t>(ny) + 1;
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

// Returns the calling thread's buffer with room for at least size bytes.
std::uint8_t* workspace(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
    return buffer.data();
}

std::size_t latticeSize(int width, int height, int cellSize) {
    return (static_cast<std::size_t>(width / cellSize) + 1) * (static_cast<std::size_t>(height / cellSize) + 1);
}

}  // namespace

const std::uint8_t* cosineTable(int cellSize) {
    const int o = octaveIndex(cellSize);
    return o < 0 ? nullptr : cosineTables().table[o].data();
}

void generateOctave(int width, int height, int amplitude, int cellSize, std::uint8_t* out) {
    const int nx = width / cellSize;
    const int ny = height / cellSize;
    const std::size_t rows = static_cast<std::size_t>(ny) + 1;
    const std::size_t count = latticeSize(width, height, cellSize);
    thread_local std::vector<std::uint8_t> latticeBuffer;
    std::uint8_t* lattice = workspace(latticeBuffer, count);
    for (std::size_t i = 0; i < count; ++i) {
        lattice[i] = static_cast<std::uint8_t>(std::rand() % amplitude);
    }

    const std::size_t stride = static_cast<std::size_t>(width);
    const int shift = octaveIndex(cellSize);
    if (cellSize == 1) {
        // Top and bottom edge land on the same sample, and the kernel at
        // t = 0 returns its first input: sample (x, y) ends as L[x][y + 1].
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                out[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
                    lattice[static_cast<std::size_t>(x) * rows + static_cast<std::size_t>(y) + 1];
            }
        }
    } else if (shift > 0 && amplitude <= cellSize) {
        const TableOctave o = tableOctave(lattice, width, height, shift);
        thread_local std::vector<std::uint8_t> edgeBuffer;
        std::uint8_t* top = workspace(edgeBuffer, 2 * static_cast<std::size_t>(width));
        std::uint8_t* bottom = top + width;
        for (int cy = 0; cy < ny; ++cy) {
            cellRowEdges(o, cy, top, bottom);
            for (int m = 0; m < cellSize; ++m) {
                const std::size_t y = static_cast<std::size_t>(cy * cellSize + m);
                cellRowSamples<false>(o, m, top, bottom, nx * cellSize, out + y * stride);
            }
        }
    } else {
        fillOctaveByKernel(width, nx, ny, cellSize, lattice, out);
    }
}

void drawOctaveLattices(int width, int height, OctaveLattices& lattices) {
    lattices.width = width;
    lattices.height = height;
    // Cell size 1: every value is rand() % 1 = 0; only the draws matter.
    const std::size_t ones = latticeSize(width, height, 1);
    for (std::size_t i = 0; i < ones; ++i) {
        static_cast<void>(std::rand());
    }
    for (int o = 1; o < kOctaveCount; ++o) {
        const int s = 1 << o;
        std::vector<std::uint8_t>& lattice = lattices.lattice[o];
        const std::size_t count = latticeSize(width, height, s);
        if (lattice.size() != count) lattice.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            lattice[i] = static_cast<std::uint8_t>(std::rand() % s);
        }
    }
}

void sumOctaveRows(const OctaveLattices& lattices, int rowBegin, int rowEnd, std::uint8_t* out) {
    const int width = lattices.width;
    const int height = lattices.height;
    TableOctave octaves[kOctaveCount];
    int cachedCellRow[kOctaveCount];
    thread_local std::vector<std::uint8_t> edgeBuffer;
    std::uint8_t* edges = workspace(edgeBuffer, 2 * kOctaveCount * static_cast<std::size_t>(width));
    for (int o = 1; o < kOctaveCount; ++o) {
        octaves[o] = tableOctave(lattices.lattice[o].data(), width, height, o);
        cachedCellRow[o] = -1;
    }
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int y = rowBegin; y < rowEnd; ++y) {
        std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
        std::fill(row, row + stride, std::uint8_t{0});
        // The octave of cell size 1 adds zero everywhere.
        for (int o = 1; o < kOctaveCount; ++o) {
            const TableOctave& octave = octaves[o];
            const int cy = y >> o;
            if (cy >= octave.ny || octave.nx == 0) continue;  // outside whole cells: adds zero
            std::uint8_t* top = edges + 2 * static_cast<std::size_t>(o) * stride;
            std::uint8_t* bottom = top + stride;
            if (cachedCellRow[o] != cy) {
                cellRowEdges(octave, cy, top, bottom);
                cachedCellRow[o] = cy;
            }
            cellRowSamples<true>(octave, y & ((1 << o) - 1), top, bottom, octave.nx << o, row);
        }
    }
}

void sumOctaves(int width, int height, std::uint8_t* out) {
    thread_local OctaveLattices lattices;
    drawOctaveLattices(width, height, lattices);
    sumOctaveRows(lattices, 0, height, out);
}

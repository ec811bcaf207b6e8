// Unit tests of the value-noise octaves: the number and order of random
// draws, the lattice and cell-size-1 identities, the samples left alone
// outside whole cells, the octave against the reference of tests/reference
// over a table of sizes, and the octave sum's draws, range and repeatability
// (its field against the reference: noise_equality_test).
#include "noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "interpolation.h"
#include "reference.h"

namespace {

using Field = std::vector<std::uint8_t>;

// Checks that the generator stands exactly `draws` numbers after seed:
// the next number must equal the (draws + 1)-th one of a fresh sequence.
void expectDrawsSinceSeed(unsigned seed, long draws) {
    // Taken before the reseeding, which throws the current state away. Afterwards the generator
    // stands draws + 1 numbers after seed, so a test that goes on drawing must seed again.
    const int next = std::rand();
    std::srand(seed);
    for (long i = 0; i < draws; ++i) std::rand();
    EXPECT_EQ(next, std::rand()) << "expected " << draws << " draws";
}

// The lattice an octave draws from the generator's current state:
// L[i][j] = rand() % A, column by column; element i * (ny + 1) + j.
struct Lattice {
    // Points in one column, ny + 1, and so the step from one column to the next: with 7 rows,
    // at(2, 1) is element 15.
    int rows;
    Field values;
    std::uint8_t at(int i, int j) const { return values[static_cast<std::size_t>(i * rows + j)]; }
};

// Storage order is draw order, so a plain loop over the values repeats the octave's draws,
// provided the same seed was set just before. 64x48 with cell size 8 gives 9 columns of 7 rows, 63
// draws. The amplitude must lie in 1 to 256 for the remainder to fit a byte.
Lattice drawLattice(int width, int height, int amplitude, int cellSize) {
    const int columns = width / cellSize + 1;
    const int rows = height / cellSize + 1;
    Lattice l{rows, Field(static_cast<std::size_t>(columns * rows))};
    for (std::uint8_t& v : l.values) v = static_cast<std::uint8_t>(std::rand() % amplitude);
    return l;
}

// Divided in long double and then narrowed to float. The results are compared byte for byte, where
// even a last-bit difference in the fraction could matter.
float position(int k, int s) {
    return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s));
}

// Fields are stored row by row, unlike the lattice, which runs column by column.
std::uint8_t sampleAt(const Field& f, int width, int x, int y) {
    return f[static_cast<std::size_t>(y * width + x)];
}

// Cell size and amplitude must be at least 1. The size need not be a multiple of the cell; what is
// left over belongs to no cell and keeps its old value.
struct OctaveCase {
    int width;
    int height;
    int amplitude;
    int cellSize;
};

// Covers exact multiples (64x48 by 8), leftovers on both sides (70x45 by 16 leaves 6 columns and
// 13 rows), a single cell (130x129 by 128) and sizes with no whole cell (10x50 by 16).
const OctaveCase kOctaveCases[] = {
    {64, 48, 256, 8},   {64, 48, 100, 1},  {37, 23, 256, 1},  {40, 30, 256, 2},
    {45, 33, 200, 3},   {70, 45, 256, 16}, {130, 129, 128, 128}, {300, 200, 256, 128},
    {33, 17, 7, 5},     {20, 20, 1, 4},    {10, 50, 256, 16}, {50, 10, 256, 16},
};

class OctaveTest : public testing::TestWithParam<OctaveCase> {};

TEST_P(OctaveTest, DrawsOneNumberPerLatticePoint) {
    const OctaveCase c = GetParam();
    Field out(static_cast<std::size_t>(c.width * c.height), 0);
    std::srand(11);
    generateOctave(c.width, c.height, c.amplitude, c.cellSize, out.data());
    // One more point than whole cells each way: 70x45 with cell size 16 draws (4 + 1) * (2 + 1) =
    // 15 numbers.
    expectDrawsSinceSeed(11, static_cast<long>(c.width / c.cellSize + 1) * (c.height / c.cellSize + 1));
}

// Against the straightforward octave of tests/reference, over a field
// whose samples outside whole cells must keep their value.
TEST_P(OctaveTest, MatchesTheReferenceAndLeavesTheRestAlone) {
    const OctaveCase c = GetParam();
    // Both fields start with the same fill, so samples that neither octave writes compare equal.
    const std::uint8_t fill = 0xEE;
    Field want(static_cast<std::size_t>(c.width * c.height), fill);
    std::srand(5);
    referenceGenerateOctave(c.width, c.height, c.amplitude, c.cellSize, want.data());
    Field got(static_cast<std::size_t>(c.width * c.height), fill);
    std::srand(5);
    generateOctave(c.width, c.height, c.amplitude, c.cellSize, got.data());
    const int nx = c.width / c.cellSize, ny = c.height / c.cellSize;
    int mismatches = 0;
    // Stops after about five failures, so that a broken octave does not flood the log.
    for (int y = 0; y < c.height && mismatches < 5; ++y) {
        for (int x = 0; x < c.width && mismatches < 5; ++x) {
            if (sampleAt(got, c.width, x, y) != sampleAt(want, c.width, x, y)) {
                ++mismatches;
                ADD_FAILURE() << "sample (" << x << ", " << y << "): got "
                              << int{sampleAt(got, c.width, x, y)} << ", want "
                              << int{sampleAt(want, c.width, x, y)};
            }
            // Checked against the fill itself, since the comparison above would also pass if both
            // octaves wrote the same value here.
            if ((x >= nx * c.cellSize || y >= ny * c.cellSize) && sampleAt(got, c.width, x, y) != fill) {
                ++mismatches;
                ADD_FAILURE() << "sample (" << x << ", " << y << ") outside whole cells was written";
            }
        }
    }
}

TEST_P(OctaveTest, WrittenSamplesLieBelowTheAmplitude) {
    const OctaveCase c = GetParam();
    const int nx = c.width / c.cellSize, ny = c.height / c.cellSize;
    // Starting at 0xFF makes a skipped sample inside a whole cell fail for any amplitude up to
    // 255. The loops stop at the last whole cell because the samples beyond it keep this value.
    Field out(static_cast<std::size_t>(c.width * c.height), 0xFF);
    std::srand(99);
    generateOctave(c.width, c.height, c.amplitude, c.cellSize, out.data());
    for (int y = 0; y < ny * c.cellSize; ++y) {
        for (int x = 0; x < nx * c.cellSize; ++x) {
            ASSERT_LT(sampleAt(out, c.width, x, y), c.amplitude) << "(" << x << ", " << y << ")";
        }
    }
}

// Runs each of the three parameterised tests above on each of the twelve sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, OctaveTest, testing::ValuesIn(kOctaveCases));

// Seeds twice alike: once to draw the lattice by hand, once for the octave. The expected values
// therefore hold only while both draw in the same order.
TEST(Octave, LatticePointsAndTopEdgesComeFromTheLattice) {
    const OctaveCase cases[] = {{64, 48, 256, 8}, {40, 30, 256, 2}, {45, 33, 200, 3}, {256, 128, 256, 128}};
    for (const OctaveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " S=" << c.cellSize);
        std::srand(23);
        const Lattice l = drawLattice(c.width, c.height, c.amplitude, c.cellSize);
        Field out(static_cast<std::size_t>(c.width * c.height), 0);
        std::srand(23);
        generateOctave(c.width, c.height, c.amplitude, c.cellSize, out.data());
        const int s = c.cellSize;
        for (int cx = 0; cx < c.width / s; ++cx) {
            for (int cy = 0; cy < c.height / s; ++cy) {
                EXPECT_EQ(sampleAt(out, c.width, cx * s, cy * s), l.at(cx, cy));
                for (int k = 0; k < s; ++k) {
                    // Along a cell's top edge only the left and right corners count, so one
                    // interpolation gives the expected value; k = 0 is the corner again. Column cx
                    // + 1 exists for the last cell too, as the lattice has one column more than
                    // there are cells.
                    EXPECT_EQ(sampleAt(out, c.width, cx * s + k, cy * s),
                              interpolateByte(l.at(cx, cy), l.at(cx + 1, cy), position(k, s)));
                }
            }
        }
    }
}

TEST(Octave, CellSizeOneTakesTheLatticePointBelow) {
    const int width = 37, height = 23;
    std::srand(3);
    const Lattice l = drawLattice(width, height, 256, 1);
    Field out(static_cast<std::size_t>(width * height), 0);
    std::srand(3);
    generateOctave(width, height, 256, 1, out.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unlike the larger cells above, whose corner is the point at (cx, cy), size 1 takes
            // the point one row further down: sample (0, 0) is the second number drawn. Row y + 1
            // stays in range because the lattice has height + 1 rows.
            ASSERT_EQ(sampleAt(out, width, x, y), l.at(x, y + 1)) << "(" << x << ", " << y << ")";
        }
    }
}

// No seed is needed: rand() % 1 is 0 whatever is drawn. Each cell size divides 64, so the whole
// field is written and no 0x5A may remain.
TEST(Octave, AmplitudeOneWritesZeros) {
    for (int s : {1, 2, 8, 32}) {
        Field out(64 * 64, 0x5A);
        generateOctave(64, 64, 1, s, out.data());
        for (std::uint8_t v : out) ASSERT_EQ(v, 0) << "S=" << s;
    }
}

TEST(Octave, SizeBelowTheCellSizeWritesNothingButStillDraws) {
    const OctaveCase cases[] = {{10, 50, 256, 16}, {50, 10, 256, 16}, {127, 127, 128, 128}, {0, 40, 256, 8}};
    for (const OctaveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " S=" << c.cellSize);
        // The extra byte gives the 0x40 case a real buffer and something to check, and in all four
        // cases shows a write just past the end.
        Field out(static_cast<std::size_t>(c.width * c.height) + 1, 0xC3);
        std::srand(8);
        generateOctave(c.width, c.height, c.amplitude, c.cellSize, out.data());
        // Even a width of 0 draws: 0x40 with cell size 8 takes (0 + 1) * (5 + 1) = 6 numbers.
        expectDrawsSinceSeed(8, static_cast<long>(c.width / c.cellSize + 1) * (c.height / c.cellSize + 1));
        for (std::uint8_t v : out) ASSERT_EQ(v, 0xC3);
    }
}

// --- Octave sum -----------------------------------------------------------

TEST(OctaveSum, DrawsTheFullSkyCountPerCall) {
    Field out(768 * 512);
    std::srand(1234);
    sumOctaves(768, 512, out.data());
    // (768/S + 1)(512/S + 1) summed over S = 1, 2, 4 ... 128: from 769 * 513 = 394497 for the
    // smallest cell down to 7 * 5 = 35 for the largest.
    expectDrawsSinceSeed(1234, 526838);
}

TEST(OctaveSum, SkyFieldStaysWithin247AndUsesTheRange) {
    Field out(768 * 512);
    std::srand(77);
    sumOctaves(768, 512, out.data());
    int highest = 0;
    for (std::uint8_t v : out) {
        // An octave of amplitude S adds at most S - 1, and 0 + 1 + 3 + 7 + 15 + 31 + 63 + 127 =
        // 247, so the sum cannot wrap round a byte.
        ASSERT_LE(v, 247);
        if (v > highest) highest = v;
    }
    // Eight octaves of independent values: the sum cannot be almost flat.
    EXPECT_GT(highest, 128);
}

TEST(OctaveSum, SameGeneratorStateGivesTheSameField) {
    const int sizes[][2] = {{768, 512}, {200, 130}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        const std::size_t n = static_cast<std::size_t>(size[0] * size[1]);
        // Different starting values, so that equal results also show that the sum overwrites each
        // sample and does not add to what was there.
        Field first(n, 0), second(n, 0xFF);
        std::srand(2024);
        sumOctaves(size[0], size[1], first.data());
        const int after = std::rand();
        std::srand(2024);
        sumOctaves(size[0], size[1], second.data());
        // The same next number shows that both runs left the generator at the same place.
        EXPECT_EQ(std::rand(), after);
        EXPECT_EQ(first, second);
        // Running on without a new seed gives another field.
        sumOctaves(size[0], size[1], second.data());
        EXPECT_NE(first, second);
    }
}

}  // namespace

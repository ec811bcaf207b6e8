// The wave field's phases, per-frame values and frame counter.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "field.h"

namespace {

// ---------------------------------------------------------------- phases

TEST(FillPhases, DrawsExactly4800NumbersColumnByColumn) {
    for (const unsigned seed : {1u, 12345u, 0xC0FFEEu}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        std::vector<int> draws(kCellCount + 1);
        for (int& draw : draws) {
            draw = std::rand();
        }

        std::srand(seed);
        std::vector<std::int32_t> phases(kCellCount, -1);
        fillPhases(phases.data());
        // The generator stands just after the 4800th draw.
        EXPECT_EQ(std::rand(), draws[kCellCount]);

        // Draw number gx * 60 + gy lands in column gx, row gy.
        for (int gx = 0; gx < kGridColumns; ++gx) {
            for (int gy = 0; gy < kGridRows; ++gy) {
                const std::int32_t phase = phases[gy * kGridColumns + gx];
                ASSERT_EQ(phase, draws[gx * kGridRows + gy] % 255) << gx << "," << gy;
                ASSERT_GE(phase, 0);
                ASSERT_LE(phase, 254);
            }
        }
    }
}

// ---------------------------------------------------------------- values

struct FrameCase {
    int frameNumber;
    std::int32_t phase;
    std::int32_t value;
};

// Field values for single cells, including the angles where the rounding
// of the extended-precision angle to double decides the integer: 256 * sin
// is +-128 exactly there in exact arithmetic. An angle formed in plain
// double would give 210 -> -128 and 390 -> 127 instead.
TEST(UpdateField, ValuesForFrameAndPhase) {
    const FrameCase cases[] = {
        {1, 0, 4},       {1, 89, 256},    {1, 179, 0},     {1, 254, -247},
        {16, 254, -256}, {1, 29, 127},    {1, 149, 127},   {1, 209, -127},
        {1, 329, -128},  {136, 254, 128}, {496, 254, 127}, {90, 0, 256},
        {270, 0, -256},  {0, 0, 0},       {-90, 0, -256},  {-1, 0, -4},
    };
    for (const FrameCase& c : cases) {
        std::vector<std::int32_t> phases(kCellCount, c.phase);
        std::vector<std::int32_t> values(kCellCount, 999);
        updateField(phases.data(), values.data(), c.frameNumber);
        for (int k = 0; k < kCellCount; ++k) {
            ASSERT_EQ(values[k], c.value)
                << "frame " << c.frameNumber << " phase " << c.phase << " cell " << k;
        }
    }
}

TEST(UpdateField, EachCellUsesItsOwnPhase) {
    std::vector<std::int32_t> phases(kCellCount);
    for (int k = 0; k < kCellCount; ++k) {
        phases[k] = (k * 7) % 255;
    }
    std::vector<std::int32_t> values(kCellCount);
    updateField(phases.data(), values.data(), 1);
    for (int k = 0; k < kCellCount; ++k) {
        ASSERT_EQ(values[k], waveValue(1 + phases[k])) << k;
    }
}

// 256 * sin(r degrees) in exact arithmetic, from the angle reduced to one
// turn in integers, as a long double.
long double exactWave(std::int64_t degrees) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const std::int64_t reduced = ((degrees % 360) + 360) % 360;
    return 256 * std::sin(static_cast<long double>(reduced) * pi / 180);
}

// Frame numbers up to INT32_MAX plus the largest phase: the sum must be
// formed without overflow, and the angle stays close enough to the true
// one that the truncation agrees with exact arithmetic wherever 256 * sin
// is not within 1e-4 of a whole number.
TEST(UpdateField, LargeFrameNumbersFollowTheExactSine) {
    int compared = 0;
    for (std::int64_t frame = INT_MAX - 1000; frame <= INT_MAX; ++frame) {
        for (const std::int32_t phase : {0, 1, 127, 254}) {
            const long double exact = exactWave(frame + phase);
            if (std::fabs(exact - std::round(exact)) < 1e-4L) {
                continue;
            }
            std::vector<std::int32_t> phases(kCellCount, phase);
            std::vector<std::int32_t> values(kCellCount);
            updateField(phases.data(), values.data(), static_cast<int>(frame));
            ASSERT_EQ(values[0], static_cast<std::int32_t>(std::trunc(exact)))
                << "frame " << frame << " phase " << phase;
            ++compared;
        }
    }
    EXPECT_GT(compared, 3500);
}

TEST(UpdateField, NegativeFrameNumbersDoNotOverflow) {
    std::vector<std::int32_t> phases(kCellCount, 254);
    std::vector<std::int32_t> values(kCellCount);
    updateField(phases.data(), values.data(), INT_MIN);
    // INT_MIN + 254 = -2147483394, which is 126 degrees modulo 360.
    EXPECT_EQ(values[0], 207);
    EXPECT_EQ(values[0], static_cast<std::int32_t>(std::trunc(exactWave(126))));
}

// ---------------------------------------------------------------- frame counter

TEST(NextFrameNumber, CountsUpByOneBelowTheTop) {
    for (const int n : {-1, 0, 1, 89, 359, 360, 361, 1000000, INT_MAX - 360, INT_MAX - 1}) {
        EXPECT_EQ(nextFrameNumber(n), n + 1) << n;
    }
}

TEST(NextFrameNumber, TheTopStepsBackOnePeriod) {
    EXPECT_EQ(nextFrameNumber(INT_MAX), INT_MAX - 359);
    // One period back: the same angle modulo 360 as INT_MAX + 1.
    EXPECT_EQ((static_cast<std::int64_t>(INT_MAX) + 1 - (INT_MAX - 359)) % 360, 0);
}

// Three periods across the wrap: the field for the wrapped count against
// the field for the unbounded count. They agree cell by cell except at
// the angles 30, 150, 210 and 330 degrees modulo 360, where 256 * sin is
// exactly +-128 and the last bit of the sine may fall either way.
TEST(NextFrameNumber, WrappedFieldMatchesTheUnboundedCount) {
    std::vector<std::int32_t> phases(kCellCount);
    for (int k = 0; k < kCellCount; ++k) {
        phases[k] = k % 255;
    }
    std::vector<std::int32_t> values(kCellCount);

    int frame = INT_MAX - 400;
    std::int64_t unbounded = frame;
    int exactCells = 0;
    for (int step = 0; step < 3 * 360; ++step) {
        frame = nextFrameNumber(frame);
        ++unbounded;
        ASSERT_EQ((unbounded - frame) % 360, 0);
        updateField(phases.data(), values.data(), frame);
        for (int k = 0; k < 255; ++k) {  // the 255 distinct phases
            const std::int64_t degrees = unbounded + phases[k];
            const std::int32_t expected = waveValue(degrees);
            const std::int64_t reduced = degrees % 360;
            const bool halfSine = reduced == 30 || reduced == 150 || reduced == 210 || reduced == 330;
            if (halfSine) {
                ASSERT_LE(std::abs(values[k] - expected), 1) << degrees;
            } else {
                ASSERT_EQ(values[k], expected) << "unbounded frame " << unbounded << " cell " << k;
                ++exactCells;
            }
        }
    }
    EXPECT_GT(exactCells, 3 * 360 * 255 * 9 / 10);
}

}  // namespace

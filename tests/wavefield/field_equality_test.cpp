// The shared-sine field update and the row-by-row double-precision
// upscaler, proved equal to the straightforward long double computation:
// whole fields and frames for every frame of the cycle, near the end of the
// 32-bit count and for values over the whole 32-bit range, the sample rows
// computed in bands and placed (the browser's band workers), and the
// guarded per-sample form over many inputs chosen to sit on whole numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "field.h"
#include "framebuffer.h"
#include "reference.h"

namespace {

using Values = std::vector<std::int32_t>;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t* pictureBytes() {
    static const bool ready = (initFrameBuffer(kPictureWidth, kPictureHeight), true);
    (void)ready;
    return frameBuffer.pixels;
}

// A small deterministic generator of full 32-bit values, apart from rand.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 32);
    }
    std::int32_t between(std::int32_t low, std::int32_t high) {
        const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
        const std::uint64_t wide = (static_cast<std::uint64_t>(next()) << 32) | next();
        return static_cast<std::int32_t>(low + static_cast<std::int64_t>(wide % span));
    }
};

Values phasesFromSeed(unsigned seed) {
    Values phases(kCellCount);
    std::srand(seed);
    fillPhases(phases.data());
    return phases;
}

// The frame buffer filled with a fixed pattern, so that the bytes the
// upscaler must leave alone are compared too.
std::uint8_t* patternedPicture() {
    std::uint8_t* const pixels = pictureBytes();
    for (std::int32_t i = 0; i < kPictureBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return pixels;
}

// The whole picture after an upscale over the pattern.
Bytes pictureAfter(void (*upscale)(const std::int32_t*), const Values& values) {
    std::uint8_t* const pixels = patternedPicture();
    upscale(values.data());
    return Bytes(pixels, pixels + kPictureBytes);
}

long firstDifference(const Bytes& a, const Bytes& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : 0;
}

// The frame: updateField then upscaleField, shipped against reference.
void expectFrameMatches(const Values& phases, int frameNumber) {
    Values got(kCellCount), want(kCellCount);
    updateField(phases.data(), got.data(), frameNumber);
    referenceUpdateField(phases.data(), want.data(), frameNumber);
    ASSERT_EQ(got, want) << "values of frame " << frameNumber;
    ASSERT_EQ(firstDifference(pictureAfter(upscaleField, got), pictureAfter(referenceUpscaleField, want)), -1)
        << "picture of frame " << frameNumber;
}

// ------------------------------------------------------------------ frames

// The reference picture costs tens of milliseconds (a hundred and more
// under the sanitizers), so the instrumented build compares the pictures of
// every 15th frame of the cycle and the values of all of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPictureStride = 15;
#else
constexpr int kPictureStride = 1;
#endif

TEST(WavefieldEquality, EveryFrameOfTheCycle) {
    const Values phases = phasesFromSeed(2024u);
    for (int frame = 1; frame <= 360; ++frame) {
        if (frame % kPictureStride == 0 || frame == 1) {
            expectFrameMatches(phases, frame);
        } else {
            Values got(kCellCount), want(kCellCount);
            updateField(phases.data(), got.data(), frame);
            referenceUpdateField(phases.data(), want.data(), frame);
            ASSERT_EQ(got, want) << "values of frame " << frame;
        }
    }
}

TEST(WavefieldEquality, FieldValuesOfEveryFrameOfTheCycleForSeveralSeeds) {
    for (unsigned seed : {1u, 77u, 4242u, 31337u}) {
        const Values phases = phasesFromSeed(seed);
        Values got(kCellCount), want(kCellCount);
        for (int frame = 1; frame <= 360; ++frame) {
            updateField(phases.data(), got.data(), frame);
            referenceUpdateField(phases.data(), want.data(), frame);
            ASSERT_EQ(got, want) << "seed " << seed << " frame " << frame;
        }
    }
}

TEST(WavefieldEquality, FramesOfOtherSeedsAndAtTheEndsOfTheCount) {
    const int frames[] = {1, 29, 30, 90, 180, 200, 209, 210, 269, 270, 359, 360, 390, 1000003,
                          INT_MAX - 359, INT_MAX - 300, INT_MAX - 254, INT_MAX - 1, INT_MAX,
                          -1, INT_MIN, INT_MIN + 1};
    for (unsigned seed : {1u, 77u, 99u, 4242u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Values phases = phasesFromSeed(seed);
        for (int frame : frames) expectFrameMatches(phases, frame);
    }
}

TEST(WavefieldEquality, FieldValuesOfEveryFrameAndPhase) {
    // Every phase at every angle of several turns, and near the top of the
    // 32-bit count, where the angle's rounding makes turns differ.
    Values phases(kCellCount);
    for (int k = 0; k < kCellCount; ++k) phases[static_cast<std::size_t>(k)] = k % 255;
    // Phases the program never makes still follow the definition.
    const std::int32_t odd[] = {-1, 255, 256, 1000, -360, INT_MAX, INT_MIN};
    for (std::size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) phases[4799 - i] = odd[i];
    Values got(kCellCount), want(kCellCount);
    std::vector<int> frameNumbers;
    for (int f = -360; f <= 1080; ++f) frameNumbers.push_back(f);
    for (int f = INT_MAX - 720; f < INT_MAX; ++f) frameNumbers.push_back(f);
    frameNumbers.push_back(INT_MAX);
    for (int f = INT_MIN; f < INT_MIN + 360; ++f) frameNumbers.push_back(f);
    for (int frame : frameNumbers) {
        updateField(phases.data(), got.data(), frame);
        referenceUpdateField(phases.data(), want.data(), frame);
        ASSERT_EQ(got, want) << "frame " << frame;
    }
}

struct FieldCase {
    const char* name;
    std::int32_t low;
    std::int32_t high;
    std::uint64_t seed;
};

// Values over the range of the double path, at and just past its limit
// (where the long double path takes over), and over all 32 bits; small
// ranges make many equal neighbours and so many whole-number samples.
const FieldCase kFieldCases[] = {
    {"-256..256", -256, 256, 1},
    {"-3..3", -3, 3, 2},
    {"0..1", 0, 1, 3},
    {"double range", -kDoubleRange, kDoubleRange, 4},
    {"near the double range's ends", kDoubleRange - 2, kDoubleRange, 5},
    {"just beyond the double range", kDoubleRange - 1, kDoubleRange + 1, 6},
    {"all 32 bits", INT_MIN, INT_MAX, 7},
    {"all 32 bits again", INT_MIN, INT_MAX, 8},
    {"the extremes", INT_MAX - 1, INT_MAX, 9},
};

class UpscaleEquality : public testing::TestWithParam<FieldCase> {};

TEST_P(UpscaleEquality, WholePictureMatchesTheReference) {
    const FieldCase c = GetParam();
    SCOPED_TRACE(c.name);
    Lcg random{c.seed};
    Values values(kCellCount);
    for (std::int32_t& v : values) v = random.between(c.low, c.high);
    EXPECT_EQ(firstDifference(pictureAfter(upscaleField, values), pictureAfter(referenceUpscaleField, values)), -1);
}

INSTANTIATE_TEST_SUITE_P(Fields, UpscaleEquality, testing::ValuesIn(kFieldCases));

// ------------------------------------------------------------------- bands

// Bands of sample rows as the browser's band workers compute them: each
// band's rows by upscaleSampleRows into a buffer of its own (filled with
// junk first), placed by placeSampleRows in the order given.
struct BandSplit {
    const char* name;
    std::vector<int> bounds;  // band i is rows bounds[i] ... bounds[i + 1] - 1
    bool lastFirst;           // placed from the last band to the first
};

Bytes pictureInBands(const Values& values, const BandSplit& split) {
    std::uint8_t* const pixels = patternedPicture();
    const std::size_t bands = split.bounds.size() - 1;
    for (std::size_t n = 0; n < bands; ++n) {
        const std::size_t i = split.lastFirst ? bands - 1 - n : n;
        const int begin = split.bounds[i], end = split.bounds[i + 1];
        Bytes rows(static_cast<std::size_t>((end - begin) * kPictureWidth), 0x5A);
        upscaleSampleRows(values.data(), begin, end, rows.data(), kPictureWidth, 1);
        placeSampleRows(rows.data(), begin, end);
    }
    return Bytes(pixels, pixels + kPictureBytes);
}

TEST(UpscaleInBands, EveryBandSplitGivesTheReferencePicture) {
    const BandSplit splits[] = {
        {"one band", {0, 600}, false},
        {"two bands", {0, 300, 600}, false},
        {"three bands, placed last first", {0, 200, 400, 600}, true},
        {"row 0 alone, an empty band, the last row alone", {0, 1, 1, 599, 600}, false},
        {"uneven, across cell edges", {0, 9, 10, 11, 333, 590, 600}, true},
    };
    // The fields within the double range, the only ones sent to bands.
    for (const FieldCase& c : kFieldCases) {
        Lcg random{c.seed};
        Values values(kCellCount);
        for (std::int32_t& v : values) v = random.between(c.low, c.high);
        if (!withinDoubleRange(values.data())) continue;
        SCOPED_TRACE(c.name);
        const Bytes want = pictureAfter(referenceUpscaleField, values);
        for (const BandSplit& split : splits) {
            EXPECT_EQ(firstDifference(pictureInBands(values, split), want), -1) << split.name;
        }
    }
}

TEST(UpscaleInBands, WithinDoubleRangeTellsTheFieldsApart) {
    struct Case {
        std::int32_t value;
        bool inside;
    };
    const Case cases[] = {{0, true},  {-kDoubleRange, true},      {kDoubleRange, true},
                          {-256, true}, {-kDoubleRange - 1, false}, {kDoubleRange + 1, false},
                          {INT_MIN, false}, {INT_MAX, false}};
    for (const Case& c : cases) {
        for (const int at : {0, 2400, kCellCount - 1}) {
            Values values(kCellCount, 7);
            values[static_cast<std::size_t>(at)] = c.value;
            EXPECT_EQ(withinDoubleRange(values.data()), c.inside) << c.value << " at cell " << at;
        }
    }
}

// -------------------------------------------------------------- one sample

TEST(NearWholeNumber, MarksTheBandAroundEveryWholeNumber) {
    const double band = 1.0 / (1 << 20);
    struct Case {
        double s;
        bool inBand;
    };
    const Case cases[] = {
        {0.0, true},           {-0.0, true},          {1.0, true},           {-1.0, true},
        {255.0, true},         {-256.0, true},        {1048576.0, true},     {2e6 + 1, true},
        {7 + band / 2, true},  {7 - band / 2, true},  {-7 + band / 2, true}, {-7 - band / 2, true},
        {7 + 2 * band, false}, {7 - 2 * band, false}, {-7 + 2 * band, false}, {-7 - 2 * band, false},
        {0.5, false},          {-0.5, false},         {127.99, false},       {-0.001, false},
        {HUGE_VAL, false},     {-HUGE_VAL, false},    {NAN, false},
    };
    for (const Case& c : cases) EXPECT_EQ(nearWholeNumber(c.s), c.inBand) << c.s;
}

// The guarded double form against the long double definition, for corner
// values within the double range and every pair of fraction steps, with
// many whole-number samples (equal corners, small integers, exact halves).
TEST(UpscaleSampleByte, EqualsTheLongDoubleFormForManyCells) {
    const std::array<float, kCellSamples> f = cellFractions();
    const auto edge = [](std::int32_t p, std::int32_t q, float fy) {
        return static_cast<float>(static_cast<long double>(p) +
                                  static_cast<long double>(static_cast<std::int64_t>(q) - p) * fy);
    };
    Lcg random{99};
    const std::int32_t spans[] = {1, 4, 256, 4096, kDoubleRange};
    long guarded = 0, samples = 0;
    for (int cell = 0; cell < 40000; ++cell) {
        const std::int32_t span = spans[cell % 5];
        std::int32_t p[4];
        for (std::int32_t& v : p) v = random.between(-span, span);
        if (cell % 7 == 0) p[2] = p[0];  // equal neighbours: whole numbers across the cell
        for (int sy = 0; sy < kCellSamples; ++sy) {
            const float a = edge(p[0], p[1], f[static_cast<std::size_t>(sy)]);
            const float b = edge(p[2], p[3], f[static_cast<std::size_t>(sy)]);
            for (int sx = 0; sx < kCellSamples; ++sx) {
                const float fx = f[static_cast<std::size_t>(sx)];
                const long double s = static_cast<long double>(a) +
                                      (static_cast<long double>(b) - a) * static_cast<long double>(fx);
                ASSERT_EQ(upscaleSampleByte(a, b, fx), sampleByte(s))
                    << "corners " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " steps " << sx << ","
                    << sy;
                // The integer form of the extended sum, which the browser's
                // builds take near whole numbers, for every sample.
                ASSERT_EQ(extendedSumByte(a, b, fx), sampleByte(s))
                    << "corners " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " steps " << sx << ","
                    << sy;
                const double d = static_cast<double>(a) + (static_cast<double>(b) - a) * static_cast<double>(fx);
                guarded += nearWholeNumber(d);
                ++samples;
            }
        }
    }
    // The inputs do reach the long double form, and it stays the exception.
    EXPECT_GT(guarded, samples / 100);
    EXPECT_LT(guarded, samples / 2);
}

// The integer form of the extended sum at its edges: roundings of the
// product and of the sum that tie or nearly tie, the ends of its domain,
// and inputs beyond it (taken in the extended form as written).
TEST(ExtendedSumByte, EqualsTheLongDoubleFormAtTheEdges) {
    struct Case {
        const char* name;
        float a, b, fx;
    };
    const float tenth = cellFractions()[1], last = cellFractions()[kCellSamples - 1];
    const Case cases[] = {
        {"a whole number exactly", 3.0f, 5.0f, 0.5f},
        {"just below a whole number", 2.0f, 12.0f, tenth},
        {"negative, just above a whole number", -2.0f, -12.0f, tenth},
        {"through zero", -1.0f, 1.0f, 0.5f},
        {"a product of 77 bits", 1048575.875f, -1048575.75f, last},
        {"the largest in the domain", 8388607.5f, -8388607.5f, last},
        {"fine fractions", 0x1p-27f, 0x1.fffffep-4f, tenth},
        {"a below 2^-27", 0x1p-30f, 1.0f, tenth},
        {"a beyond 2^23", 0x1p24f, 3.0f, 0.5f},
        {"fx of 2", 1.0f, 2.5f, 2.0f},
        {"fx below 0", 1.0f, 2.5f, -0.25f},
        {"fx not a multiple of 2^-27", 1.0f, 2.5f, 0x1p-30f},
        {"huge values", 1e30f, -1e30f, 0.5f},
        {"an infinity", HUGE_VALF, 0.0f, 0.5f},
        {"not a number", NAN, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const long double s = static_cast<long double>(c.a) +
                              (static_cast<long double>(c.b) - c.a) * static_cast<long double>(c.fx);
        EXPECT_EQ(extendedSumByte(c.a, c.b, c.fx), sampleByte(s)) << c.name;
    }
    // Every fraction step over corner pairs whose products need rounding in
    // their last bits, both signs.
    Lcg random{31};
    for (int n = 0; n < 200000; ++n) {
        const auto wide = [&] { return static_cast<float>(random.between(-(1 << 30), 1 << 30)) * 0x1p-9f; };
        const float a = wide(), b = wide();
        const float fx = cellFractions()[static_cast<std::size_t>(n % kCellSamples)];
        const long double s = static_cast<long double>(a) + (static_cast<long double>(b) - a) * static_cast<long double>(fx);
        ASSERT_EQ(extendedSumByte(a, b, fx), sampleByte(s)) << a << " " << b << " " << fx;
    }
}

}  // namespace

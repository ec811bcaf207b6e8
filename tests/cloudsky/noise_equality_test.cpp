// The table-driven octaves, the row-band octave sum, the direct colour loop
// and the pipelined frames, each proved equal to the straightforward
// computation: the kernel tables entry by entry, whole fields and frames
// byte by byte, and the generator's position draw by draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framebuffer.h"
#include "interpolation.h"
#include "noise.h"
#include "reference.h"
#include "sky.h"
#include "skyframes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr long kSkyDraws = 526838;

// The sky's frame buffer, set up once for the whole test program (its
// pixels are never released).
void useSkyFrameBuffer() {
    static const bool ready = (initFrameBuffer(kSkyWidth, kSkyHeight), true);
    (void)ready;
}

float position(int k, int s) { return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s)); }

// The number rand() gives after `draws` draws from srand(seed).
int drawAfter(unsigned seed, long draws) {
    std::srand(seed);
    for (long i = 0; i < draws; ++i) std::rand();
    return std::rand();
}

// Index of the first differing byte, or -1.
long firstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

// ------------------------------------------------------------ kernel tables

TEST(CosineTable, EveryEntryIsTheKernel) {
    for (int s = 1; s <= kLargestCell; s *= 2) {
        const std::uint8_t* table = cosineTable(s);
        ASSERT_NE(table, nullptr) << "S=" << s;
        for (int k = 0; k < s; ++k) {
            const float t = position(k, s);
            for (int a = 0; a < s; ++a) {
                for (int b = 0; b < s; ++b) {
                    const std::uint8_t want =
                        interpolateByte(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), t);
                    ASSERT_EQ(table[(k * s + a) * s + b], want) << "S=" << s << " k=" << k << " a=" << a << " b=" << b;
                }
            }
        }
    }
}

TEST(CosineTable, OnlyTheOctaveCellSizesHaveOne) {
    for (int s : {0, 3, 5, 6, 7, 100, 127, 129, 256, -2}) EXPECT_EQ(cosineTable(s), nullptr) << "S=" << s;
}

// What makes an S^3 table enough for octave S: at every position the
// octaves use, the kernel's result lies between its inputs for every byte
// pair, so values below S stay below S through both levels, and at t = 0
// it is the first input (the cell-size-1 identity and the top edge).
TEST(CosineTable, KernelStaysBetweenItsInputsAtEveryOctavePosition) {
    for (int s = 1; s <= kLargestCell; s *= 2) {
        for (int k = 0; k < s; ++k) {
            const float t = position(k, s);
            for (int a = 0; a < 256; ++a) {
                for (int b = 0; b < 256; ++b) {
                    const int v = interpolateByte(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), t);
                    const int low = a < b ? a : b;
                    const int high = a < b ? b : a;
                    if (v < low || v > high || (k == 0 && v != a)) {
                        FAIL() << "S=" << s << " k=" << k << " a=" << a << " b=" << b << " gives " << v;
                    }
                }
            }
        }
    }
}

// ------------------------------------------------------------------ octaves

struct OctaveRun {
    Bytes field;
    int next;  // the generator's next number afterwards
};

template <typename Octave>
OctaveRun runOctave(Octave octave, unsigned seed, int width, int height, int amplitude, int cellSize) {
    OctaveRun run{Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)), 0};
    for (std::size_t i = 0; i < run.field.size(); ++i) run.field[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::srand(seed);
    octave(width, height, amplitude, cellSize, run.field.data());
    run.next = std::rand();
    return run;
}

// Every cell size 1 ... 128 with amplitudes below, at and above it, on
// sizes that are not multiples of the cell, over a field whose untouched
// samples must keep their pattern.
TEST(GenerateOctave, MatchesTheReferenceForEveryCellSize) {
    for (int s = 1; s <= kLargestCell; ++s) {
        const int width = 2 * s + s / 3 + 1;
        const int height = s + s / 2 + 2;
        for (int amplitude : {1, (s + 1) / 2, s, s + 1, 256}) {
            if (amplitude > 256) continue;
            SCOPED_TRACE(testing::Message() << "S=" << s << " A=" << amplitude << " " << width << "x" << height);
            const unsigned seed = static_cast<unsigned>(s * 1000 + amplitude);
            const OctaveRun want = runOctave(referenceGenerateOctave, seed, width, height, amplitude, s);
            const OctaveRun got = runOctave(generateOctave, seed, width, height, amplitude, s);
            ASSERT_EQ(firstDifference(got.field, want.field), -1);
            ASSERT_EQ(got.next, want.next) << "a different number of draws";
        }
    }
}

TEST(GenerateOctave, MatchesTheReferenceAtTheSkySize) {
    for (int s = 1; s <= kLargestCell; s *= 2) {
        SCOPED_TRACE(testing::Message() << "S=" << s);
        const OctaveRun want = runOctave(referenceGenerateOctave, 42u, kSkyWidth, kSkyHeight, s, s);
        const OctaveRun got = runOctave(generateOctave, 42u, kSkyWidth, kSkyHeight, s, s);
        ASSERT_EQ(firstDifference(got.field, want.field), -1);
        ASSERT_EQ(got.next, want.next);
    }
}

// -------------------------------------------------------------- octave sum

struct SumCase {
    int width;
    int height;
    unsigned seed;
};

// The sky size first, so that the working buffers are larger and hold
// stale values when the smaller sizes follow.
const SumCase kSumCases[] = {
    {768, 512, 1u},   {768, 512, 20240611u}, {200, 130, 7u},  {200, 130, 8u}, {127, 129, 3u},
    {129, 127, 4u},   {1, 1, 5u},            {0, 7, 6u},      {7, 0, 6u},     {128, 128, 9u},
    {256, 3, 10u},    {3, 256, 11u},         {640, 384, 12u}, {130, 200, 13u}, {64, 300, 42u},
    {129, 3, 42u},
};

class SumOctavesEquality : public testing::TestWithParam<SumCase> {};

TEST_P(SumOctavesEquality, FieldAndDrawsMatchTheReference) {
    const SumCase c = GetParam();
    const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    Bytes want(count, 0xA5), got(count, 0x5A);
    std::srand(c.seed);
    referenceSumOctaves(c.width, c.height, want.data());
    const int wantNext = std::rand();
    std::srand(c.seed);
    sumOctaves(c.width, c.height, got.data());
    const int gotNext = std::rand();
    EXPECT_EQ(firstDifference(got, want), -1);
    EXPECT_EQ(gotNext, wantNext);
    // The draw count itself: (w/S + 1)(h/S + 1) summed over the octaves.
    long draws = 0;
    for (int s = 1; s <= kLargestCell; s *= 2) draws += static_cast<long>(c.width / s + 1) * (c.height / s + 1);
    EXPECT_EQ(gotNext, drawAfter(c.seed, draws));
}

// The lattices drawn once, the rows filled in uneven bands in any order:
// the same field as sumOctaves from the same generator state.
TEST_P(SumOctavesEquality, BandsOfRowsMakeTheSameField) {
    const SumCase c = GetParam();
    const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    Bytes want(count), got(count, 0x77);
    std::srand(c.seed);
    sumOctaves(c.width, c.height, want.data());
    std::srand(c.seed);
    OctaveLattices lattices;
    drawOctaveLattices(c.width, c.height, lattices);
    const int third = c.height / 3;
    sumOctaveRows(lattices, third, c.height, got.data());
    sumOctaveRows(lattices, 1 < third ? 1 : third, third, got.data());
    sumOctaveRows(lattices, 0, 1 < third ? 1 : third, got.data());
    EXPECT_EQ(firstDifference(got, want), -1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SumOctavesEquality, testing::ValuesIn(kSumCases));

TEST(DrawOctaveLattices, MakesTheSumsDrawsInOrder) {
    std::srand(31u);
    OctaveLattices lattices;
    drawOctaveLattices(kSkyWidth, kSkyHeight, lattices);
    const int next = std::rand();
    EXPECT_EQ(next, drawAfter(31u, kSkyDraws));
    // Each octave's lattice holds the numbers of its place in the sequence.
    std::srand(31u);
    for (int o = 0; o < kOctaveCount; ++o) {
        const int s = 1 << o;
        const std::size_t n = static_cast<std::size_t>(kSkyWidth / s + 1) * (kSkyHeight / s + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const int v = std::rand() % s;
            if (o > 0) {
                ASSERT_EQ(lattices.lattice[o][i], v) << "S=" << s << " i=" << i;
            }
        }
    }
}

// ------------------------------------------------------------- colour loop

Bytes pictureAfter(void (*paint)(const std::uint8_t*), const Bytes& field) {
    std::memset(frameBuffer.pixels, 0xCD, static_cast<std::size_t>(frameBuffer.size));
    paint(field.data());
    return Bytes(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.size);
}

TEST(PaintSkyEquality, EveryByteMatchesThePutPixelLoop) {
    useSkyFrameBuffer();
    Bytes field(static_cast<std::size_t>(kSkyWidth * kSkyHeight));
    // Every value 0 ... 255 in every column and many rows, then a real sky.
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<std::uint8_t>((i * 7 + i / 768) % 256);
    EXPECT_EQ(firstDifference(pictureAfter(paintSky, field), pictureAfter(referencePaintSky, field)), -1);
    std::srand(2u);
    sumOctaves(kSkyWidth, kSkyHeight, field.data());
    EXPECT_EQ(firstDifference(pictureAfter(paintSky, field), pictureAfter(referencePaintSky, field)), -1);
}

TEST(PaintSkyEquality, ABandPaintsOnlyItsOwnRows) {
    useSkyFrameBuffer();
    const Bytes field(static_cast<std::size_t>(kSkyWidth * kSkyHeight), 200);
    const Bytes before(static_cast<std::size_t>(frameBuffer.size), 0xCD);
    std::memcpy(frameBuffer.pixels, before.data(), before.size());
    paintSkyRows(field.data(), 100, 108);
    const SkyColor c = skyColor(200);
    const std::size_t rowBytes = 3 * kSkyWidth;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const int y = kSkyHeight - 1 - static_cast<int>(i / rowBytes);
        const int channel = static_cast<int>(i % 3);
        const int want = y >= 100 && y < 108 ? (channel == 0 ? c.blue : channel == 1 ? c.green : c.red) : 0xCD;
        ASSERT_EQ(frameBuffer.pixels[i], want) << "byte " << i << " (row " << y << ")";
    }
}

// --------------------------------------------------------- pipelined frames

struct Frame {
    Bytes field;
    Bytes pixels;
};

// Frames of the pipeline, started with the generator at srand(seed).
std::vector<Frame> pipelineFrames(unsigned seed, int bandThreads, int frames, long& framesDrawn) {
    std::srand(seed);
    startSkyFrames(bandThreads);
    std::vector<Frame> out;
    Bytes field(static_cast<std::size_t>(kSkyWidth * kSkyHeight));
    for (int f = 0; f < frames; ++f) {
        std::memset(frameBuffer.pixels, 0xCD, static_cast<std::size_t>(frameBuffer.size));
        renderSkyFrame(field.data());
        out.push_back({field, Bytes(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.size)});
    }
    framesDrawn = stopSkyFrames();
    return out;
}

TEST(SkyFrames, ConsecutiveFramesMatchTheReferenceLoop) {
    useSkyFrameBuffer();
    struct Case {
        unsigned seed;
        int bandThreads;
        int frames;
    };
    for (const Case c : {Case{17u, 0, 3}, Case{18u, 1, 2}, Case{19u, 5, 2}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.bandThreads << " band threads");
        long framesDrawn = 0;
        const std::vector<Frame> got = pipelineFrames(c.seed, c.bandThreads, c.frames, framesDrawn);
        const int nextAfterStop = std::rand();
        // The draw thread may have drawn up to two frames ahead, never more.
        EXPECT_GE(framesDrawn, c.frames);
        EXPECT_LE(framesDrawn, c.frames + 2);
        EXPECT_EQ(nextAfterStop, drawAfter(c.seed, framesDrawn * kSkyDraws));

        std::srand(c.seed);
        Bytes field(static_cast<std::size_t>(kSkyWidth * kSkyHeight));
        for (int f = 0; f < c.frames; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            referenceSumOctaves(kSkyWidth, kSkyHeight, field.data());
            std::memset(frameBuffer.pixels, 0xCD, static_cast<std::size_t>(frameBuffer.size));
            referencePaintSky(field.data());
            const Bytes pixels(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.size);
            EXPECT_EQ(firstDifference(got[static_cast<std::size_t>(f)].field, field), -1);
            EXPECT_EQ(firstDifference(got[static_cast<std::size_t>(f)].pixels, pixels), -1);
        }
    }
}

}  // namespace

// numerics_dump FILE: writes the programs' numbers to FILE, so that two
// builds (the native x86-64 one and the WebAssembly one) can be compared
// byte for byte (tests/numerics/compare_wasm.sh).
//
// FILE is a sequence of sections, each a text line
//   section NAME COUNT BYTES
// followed by BYTES bytes of results (little-endian integers, bit patterns
// for floating-point values) and a newline. The sections:
//  - the math library's values the programs use: kitPi (2 asin 1), cos(u)
//    for every u = pi * t of the cosine kernels and the weights made from
//    it, sin of the wave angles (the sections named libm-* are raw library
//    values, which compare_dumps.py reports without requiring them equal);
//  - the byte kernels over all samples at every cell position k / S, and
//    the octave sum's kernel tables as the program builds them;
//  - the integer kernels at curvelab's positions k / 40 over wide ranges of
//    heights, the drag's truncations and the grab distances;
//  - octave sums (sumOctaves and the frames of renderSkyFrame, field and
//    pixels) and octaves of other shapes, the wave field's values and
//    upscaled pictures for several frame numbers, whole and in bands of
//    sample rows as the browser's band workers compute them.
// Random numbers come from the dump's own rand (numerics_rand.c), which
// replaces the C library's in both builds; the dump checks that it does by
// counting the draws, and fails otherwise.
//
// Only the numeric units are linked: no kit and no window. kitPi and the
// frame buffer, which they use, are provided here as the kit and
// createFrameBuffer provide them (the pixels are cleared, for a
// deterministic dump).
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "explorer.h"
#include "extended.h"
#include "field.h"
#include "framebuffer.h"
#include "interpolation.h"
#include "noise.h"
#include "numerics_rand.h"
#include "sky.h"
#include "skyframes.h"
#include "truncation.h"

const double kitPi = 2 * std::asin(1.0);
FrameBuffer frameBuffer{};

namespace {

std::FILE* out = nullptr;

// Collects one section's results and writes it out.
class Section {
public:
    explicit Section(const char* name) : name_(name) {}
    ~Section() {
        std::fprintf(out, "section %s %ld %zu\n", name_, count_, bytes_.size());
        std::fwrite(bytes_.data(), 1, bytes_.size(), out);
        std::fputc('\n', out);
        std::printf("  %-26s %12ld entries\n", name_, count_);
    }
    template <class T>
    void put(T value) {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));  // little-endian on both targets
        bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
        ++count_;
    }
    void putBytes(const std::uint8_t* data, std::size_t size) {
        bytes_.insert(bytes_.end(), data, data + size);
        ++count_;
    }

private:
    const char* name_;
    long count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "numerics_dump: %s\n", what);
        std::exit(1);
    }
}

// The position k / S as the programs form it.
float position(int k, int s) { return static_cast<float>(static_cast<Extended>(k) / static_cast<Extended>(s)); }

constexpr double kKernelPi = 3.141592653589793;

void dumpMath() {
    {
        Section s("kitPi");
        s.put(kitPi);
    }
    {
        // u = pi * t exactly as the cosine kernels store it, for t = k / S
        // (S = 1 ... 256, k = 0 ... S) and k / 40.
        Section s("libm-cos-of-kernel-positions");
        for (int d = 1; d <= 256; ++d) {
            for (int k = 0; k <= d; ++k) {
                const double u = static_cast<double>(static_cast<Extended>(kKernelPi) * static_cast<Extended>(position(k, d)));
                s.put(std::cos(u));
            }
        }
    }
    {
        // The wave angles n / 180 * kitPi for n = frame + phase: every n of
        // the first 100,000 frames and the last ones before the count wraps.
        Section s("libm-sin-of-wave-angles");
        const auto put = [&](std::int64_t n) {
            const Extended angle = static_cast<Extended>(n) / 180 * kitPi;
            s.put(std::sin(static_cast<double>(angle)));
        };
        for (std::int64_t n = -360; n <= 100000; ++n) put(n);
        for (std::int64_t n = std::int64_t{INT_MAX} - 1000; n <= std::int64_t{INT_MAX} + 254; ++n) put(n);
    }
}

// The cosine weight w = (1 - cos(pi t)) / 2 as the kernels form it (the
// two stores to double included) at every position the programs pass.
// Given equal weights, the rest of a cosine kernel is Extended arithmetic
// alone. For curvelab's k / 40 the weights must agree, since its heights
// are not covered exhaustively below. For the octaves' k / S they are
// reported only (libm-): the byte-kernel sections cover every sample pair
// at those positions.
double cosineWeight(float t) {
    const double u = static_cast<double>(static_cast<Extended>(kKernelPi) * static_cast<Extended>(t));
    return static_cast<double>((Extended(1) - static_cast<Extended>(std::cos(u))) / static_cast<Extended>(2.0));
}

void dumpCosineWeights() {
    {
        Section s("cosine-weights-curvelab");
        for (int k = 0; k < 40; ++k) s.put(cosineWeight(position(k, 40)));
    }
    {
        Section s("libm-cosine-weights-octaves");
        for (int d = 1; d <= 128; d *= 2) {
            for (int k = 0; k < d; ++k) s.put(cosineWeight(position(k, d)));
        }
    }
}

void dumpByteKernels() {
    // Every position k / S of the tables (S = 2^o) with all 256 x 256
    // samples; the other S up to 128 and t = k / 40 on a grid of samples.
    {
        Section cosine("cosineByte-tables");
        Section linear("linearByte-tables");
        Section entry("interpolateByte-tables");
        for (int s = 1; s <= 128; s *= 2) {
            for (int k = 0; k < s; ++k) {
                const float t = position(k, s);
                for (int a = 0; a < 256; ++a) {
                    for (int b = 0; b < 256; ++b) {
                        const auto ua = static_cast<std::uint8_t>(a), ub = static_cast<std::uint8_t>(b);
                        cosine.put(interpolateCosineByte(ua, ub, t));
                        linear.put(interpolateLinearByte(ua, ub, t));
                        if (a < s && b < s) entry.put(interpolateByte(ua, ub, t));
                    }
                }
            }
        }
    }
    {
        // The octave sum's kernel tables as the program builds them (not
        // call by call), in the order of interpolateByte-tables.
        Section s("cosineTable");
        for (int size = 1; size <= 128; size *= 2) {
            const std::uint8_t* table = cosineTable(size);
            for (int i = 0; i < size * size * size; ++i) s.put(table[i]);
        }
    }
    {
        Section s("byte-kernels-other-S");
        for (int d = 3; d <= 256; ++d) {
            if ((d & (d - 1)) == 0 && d != 256) continue;
            for (int k = 0; k <= d; ++k) {
                const float t = position(k, d);
                for (int a = 0; a < 256; a += 15) {
                    for (int b = 0; b < 256; b += 17) {
                        const auto ua = static_cast<std::uint8_t>(a), ub = static_cast<std::uint8_t>(b);
                        s.put(static_cast<std::uint16_t>(interpolateCosineByte(ua, ub, t) << 8 | interpolateLinearByte(ua, ub, t)));
                    }
                }
            }
        }
    }
}

void dumpCurvelab() {
    {
        Section s("curvelab-positions");
        for (int x = 0; x < 800; ++x) s.put(static_cast<float>(static_cast<Extended>(x % 40) / 40));
    }
    {
        // Heights from -700 to 1300 (dragged anywhere on and off the
        // canvas): every pair of the starting range and its neighbourhood,
        // a grid over the whole range.
        Section linear("curvelab-linear");
        Section cosine("curvelab-cosine");
        const auto both = [&](std::int32_t a, std::int32_t b) {
            for (int k = 0; k < 40; ++k) {
                const float t = position(k, 40);
                linear.put(interpolateLinear(a, b, t));
                cosine.put(interpolateCosine(a, b, t));
            }
        };
        for (std::int32_t a = 90; a <= 510; ++a) {
            for (std::int32_t b = 90; b <= 510; ++b) both(a, b);
        }
        for (std::int32_t a = -700; a <= 1300; a += 5) {
            for (std::int32_t b = -700; b <= 1300; b += 7) both(a, b);
        }
        const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
        for (std::int32_t a : extremes) {
            for (std::int32_t b : extremes) both(a, b);
        }
    }
    {
        Section cubic("curvelab-cubic");
        std::srand(20240601);
        const auto quad = [&](std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3) {
            for (int k = 0; k < 40; ++k) cubic.put(interpolateCubic(s0, s1, s2, s3, position(k, 40)));
        };
        for (int i = 0; i < 200000; ++i) {
            const auto h = [] { return std::rand() % 2001 - 700; };
            const std::int32_t s0 = h(), s1 = h(), s2 = h(), s3 = h();
            quad(s0, s1, s2, s3);
        }
        for (int i = 0; i < 20000; ++i) {
            const auto w = [] {
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::rand()) << 1 ^
                                                 static_cast<std::uint32_t>(std::rand()));
            };
            const std::int32_t s0 = w(), s1 = w(), s2 = w(), s3 = w();
            quad(s0, s1, s2, s3);
        }
        const std::int32_t extremes[] = {INT32_MIN, -1300, -1, 0, 1, 600, 1300, INT32_MAX};
        for (std::int32_t s0 : extremes)
            for (std::int32_t s1 : extremes)
                for (std::int32_t s2 : extremes)
                    for (std::int32_t s3 : extremes) quad(s0, s1, s2, s3);
    }
    {
        // The drag: 600 - mouseY for pointer rows far above and below the
        // canvas, whole and fractional.
        Section s("curvelab-drag");
        for (int y = -3000; y <= 3600; ++y) {
            for (double f : {0.0, 0.25, 0.5, 0.999}) s.put(truncateToInt32(600 - (y + f)));
        }
    }
    {
        // pointDistance between each point centre and pointer offsets
        // -12 ... 12 around it, for heights over the whole range.
        Section s("curvelab-pointDistance");
        for (int j = 0; j < 20; ++j) {
            for (int height = -700; height <= 1300; height += 3) {
                const float cx = static_cast<float>(40 * j), cy = static_cast<float>(600 - height);
                for (int dx = -12; dx <= 12; ++dx) {
                    for (int dy = -12; dy <= 12; ++dy) {
                        s.put(pointDistance(cx, cy, cx + static_cast<float>(dx), cy + static_cast<float>(dy)));
                    }
                }
            }
        }
    }
}

void dumpCloudsky() {
    std::vector<std::uint8_t> field(static_cast<std::size_t>(kSkyWidth) * kSkyHeight);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSkyWidth) * kSkyHeight * 3);
    frameBuffer.width = kSkyWidth;
    frameBuffer.height = kSkyHeight;
    frameBuffer.size = kSkyWidth * kSkyHeight * 3;
    frameBuffer.pixels = pixels.data();
    constexpr unsigned long long kDrawsPerSum = 526838;
    {
        Section s("sumOctaves-paintSky");
        std::srand(1);
        const unsigned long long before = numericsRandDraws();
        for (int frame = 0; frame < 3; ++frame) {
            sumOctaves(kSkyWidth, kSkyHeight, field.data());
            paintSky(field.data());
            s.putBytes(field.data(), field.size());
            s.putBytes(pixels.data(), pixels.size());
        }
        require(numericsRandDraws() - before == 3 * kDrawsPerSum, "sumOctaves did not draw from the dump's rand");
    }
    {
        // The shipped frame loop, seeded the same: the same fields.
        Section s("renderSkyFrame");
        std::srand(1);
        const unsigned long long before = numericsRandDraws();
        std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
        startSkyFrames();
        for (int frame = 0; frame < 3; ++frame) {
            renderSkyFrame(field.data());
            s.putBytes(field.data(), field.size());
            s.putBytes(pixels.data(), pixels.size());
        }
        const long drawn = stopSkyFrames();  // frames drawn ahead included
        require(drawn >= 3 && numericsRandDraws() - before == static_cast<unsigned long long>(drawn) * kDrawsPerSum,
                "renderSkyFrame did not draw from the dump's rand");
    }
    {
        // Octaves the sum never makes: cell sizes that are no power of two
        // and amplitudes above the cell size (the kernel call by call).
        Section s("generateOctave-shapes");
        struct Shape {
            int width, height, amplitude, cellSize;
        };
        const Shape shapes[] = {{768, 512, 256, 3}, {300, 200, 200, 7}, {256, 256, 256, 64}, {129, 131, 100, 40}, {64, 64, 17, 5}};
        for (const Shape& sh : shapes) {
            std::srand(static_cast<unsigned>(sh.cellSize));
            std::vector<std::uint8_t> octave(static_cast<std::size_t>(sh.width) * static_cast<std::size_t>(sh.height), 0);
            generateOctave(sh.width, sh.height, sh.amplitude, sh.cellSize, octave.data());
            s.putBytes(octave.data(), octave.size());
        }
    }
    frameBuffer.pixels = nullptr;
}

void dumpWavefield() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPictureBytes), 0);
    frameBuffer.width = kPictureWidth;
    frameBuffer.height = kPictureHeight;
    frameBuffer.size = kPictureBytes;
    frameBuffer.pixels = pixels.data();
    std::int32_t phases[kCellCount];
    std::int32_t values[kCellCount];
    std::srand(7);
    const unsigned long long before = numericsRandDraws();
    fillPhases(phases);
    require(numericsRandDraws() - before == kCellCount, "fillPhases did not draw from the dump's rand");
    {
        Section s("waveValue");
        for (std::int64_t n = -360; n <= 100000; ++n) s.put(waveValue(n));
        for (std::int64_t n = std::int64_t{INT_MAX} - 1000; n <= std::int64_t{INT_MAX} + 254; ++n) s.put(waveValue(n));
    }
    {
        // 256 sin(n degrees) is a whole number only where n is a multiple
        // of 30; there alone the last bit of the sine can decide the
        // truncation. Every such n that a frame number and a phase can give
        // (1 ... INT_MAX + 254), as the value's low byte, which tells the
        // two candidates of each angle apart.
        Section s("waveValue-multiples-of-30");
        for (std::int64_t n = 30; n <= std::int64_t{INT_MAX} + 254; n += 30) {
            s.put(static_cast<std::uint8_t>(static_cast<std::uint32_t>(waveValue(n))));
        }
    }
    {
        Section s("updateField-upscaleField");
        const int frames[] = {1, 2, 3, 17, 90, 359, 360, 361, 1000, 100000, 123456789, INT_MAX - 359, INT_MAX - 1, INT_MAX};
        for (int frame : frames) {
            updateField(phases, values, frame);
            upscaleField(values);
            s.putBytes(reinterpret_cast<const std::uint8_t*>(values), sizeof values);
            s.putBytes(pixels.data(), pixels.size());
        }
    }
    {
        // The sample rows as the browser's band workers compute them, in
        // three bands of 200 rows, and the picture placed from them.
        Section s("upscaleSampleRows-bands");
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(kPictureWidth) * kPictureHeight, 0);
        const int frames[] = {1, 90, 361, 123456789, INT_MAX};
        for (int frame : frames) {
            updateField(phases, values, frame);
            for (int band = 0; band < 3; ++band) {
                upscaleSampleRows(values, band * 200, band * 200 + 200, rows.data() + band * 200 * kPictureWidth,
                                  kPictureWidth, 1);
            }
            placeSampleRows(rows.data(), 0, kPictureHeight);
            s.putBytes(rows.data(), rows.size());
            s.putBytes(pixels.data(), pixels.size());
        }
    }
    {
        // Fields beyond the double-precision range: the upscaler's
        // extended-precision path.
        Section s("upscaleField-wide-values");
        std::srand(11);
        for (int round = 0; round < 3; ++round) {
            for (std::int32_t& v : values) {
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::rand()) << 1 ^ static_cast<std::uint32_t>(std::rand()));
            }
            upscaleField(values);
            s.putBytes(pixels.data(), pixels.size());
        }
    }
    frameBuffer.pixels = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: numerics_dump FILE\n");
        return 2;
    }
    out = std::fopen(argv[1], "wb");
    require(out != nullptr, "cannot open the output file");
    std::printf("numerics_dump: LDBL_MANT_DIG %d, Extended is %s\n", LDBL_MANT_DIG,
                std::is_same_v<Extended, long double> ? "long double" : "SoftExtended");
    dumpMath();
    dumpCosineWeights();
    dumpByteKernels();
    dumpCurvelab();
    dumpCloudsky();
    dumpWavefield();
    require(std::fclose(out) == 0, "cannot write the output file");
    std::printf("numerics_dump: %llu draws of the dump's rand\n", numericsRandDraws());
    return 0;
}

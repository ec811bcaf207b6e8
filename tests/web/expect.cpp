// What the programs show in the browser, for the browser tests: curvelab's
// picture from the tests' model of it (tests/support), the pixel programs'
// frames with the same units, all with the same C library (so the same
// rand) as the pages.
// Built with emcc for node (build_expect.sh).
//
//   expect curvelab [H0 ... H19]
//       prints, as JSON, curvelab's 20 heights (without arguments its
//       starting heights: 20 x rand() % 400 + 100, never seeded), the curve
//       pen colour of each method as [red, green, blue], and for each method
//       the curve's y at every column 0 ... 799 (600 - the kernel's value)
//   expect cloudsky SEED FIRST LAST OUT [rgba|bgr]
//       computes cloudsky's frames 1 ... LAST after srand(SEED) and writes
//       frames FIRST ... LAST, one after another, to the file OUT: rgba, the canvas
//       pixels row by row from the top with alpha 255 (768 x 512 x 4 bytes a
//       frame), or bgr, the frame buffer's bytes as they are (bottom row
//       first, 768 x 512 x 3 bytes a frame)
//   expect wavefield SEED FIRST LAST OUT
//       computes wavefield's frames 1 ... LAST after srand(SEED) and writes
//       frames FIRST ... LAST to the file OUT: the blue
//       byte of every canvas pixel, row by row from the top (800 x 600 bytes
//       a frame). Pixel (0, 599) gets no sample from the upscaler; it is
//       written as 0 here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/curvelab_model.h"
#include "field.h"
#include "framebuffer.h"
#include "noise.h"
#include "sky.h"

namespace {

namespace model = curvelab_model;

int curvelab(int count, char** given) {
    model::Heights heights{};
    if (count == 0) {
        heights = model::startingHeights();
    } else if (count == model::kPoints) {
        for (int i = 0; i < model::kPoints; ++i)
            heights[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::strtol(given[i], nullptr, 10));
    } else {
        return 2;
    }
    std::string out = "{\"heights\": [";
    for (std::size_t i = 0; i < heights.size(); ++i) out += (i ? ", " : "") + std::to_string(heights[i]);
    out += "], \"penColors\": [";
    for (int mode = 0; mode < model::kMethods; ++mode) {
        const model::Colour c = model::penColour(mode);
        out += std::string(mode ? ", " : "") + "[" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
               std::to_string(c.blue) + "]";
    }
    out += "], \"curves\": [";
    for (int mode = 0; mode < model::kMethods; ++mode) {
        out += mode ? ", [" : "[";
        for (int x = 0; x < model::kWidth; ++x) out += (x ? ", " : "") + std::to_string(model::curveY(heights, mode, x));
        out += "]";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

bool writeAll(FILE* f, const std::vector<std::uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

int cloudsky(unsigned seed, long first, long last, const char* path, bool rgba) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    initFrameBuffer(kSkyWidth, kSkyHeight);
    const std::size_t pixelCount = static_cast<std::size_t>(kSkyWidth) * kSkyHeight;
    std::vector<std::uint8_t> field(pixelCount);
    std::vector<std::uint8_t> frame(rgba ? 4 * pixelCount : 3 * pixelCount);
    std::srand(seed);
    for (long k = 1; k <= last; ++k) {
        sumOctaves(kSkyWidth, kSkyHeight, field.data());
        if (k < first) continue;  // only its draws matter
        paintSky(field.data());
        if (rgba) {
            const std::size_t width = kSkyWidth;
            const std::size_t height = kSkyHeight;
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t* stored = frameBuffer.pixels + 3 * ((height - 1 - y) * width + x);
                    std::uint8_t* shown = frame.data() + 4 * (y * width + x);
                    shown[0] = stored[2];
                    shown[1] = stored[1];
                    shown[2] = stored[0];
                    shown[3] = 255;
                }
        } else {
            std::memcpy(frame.data(), frameBuffer.pixels, frame.size());
        }
        if (!writeAll(f, frame)) break;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int wavefield(unsigned seed, long first, long last, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    initFrameBuffer(kPictureWidth, kPictureHeight);
    std::memset(frameBuffer.pixels, 0, static_cast<std::size_t>(frameBuffer.size));
    std::vector<std::int32_t> phases(kCellCount);
    std::vector<std::int32_t> values(kCellCount);
    std::vector<std::uint8_t> blue(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    std::srand(seed);
    fillPhases(phases.data());
    int frameNumber = 0;
    for (long k = 1; k <= last; ++k) {
        frameNumber = nextFrameNumber(frameNumber);
        if (k < first) continue;  // the field depends on the frame number alone
        updateField(phases.data(), values.data(), frameNumber);
        upscaleField(values.data());
        const std::size_t width = kPictureWidth;
        const std::size_t height = kPictureHeight;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                blue[y * width + x] = frameBuffer.pixels[3 * ((height - 1 - y) * width + x)];
        if (!writeAll(f, blue)) break;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

unsigned seedOf(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    int result = 2;
    if (command == "curvelab") result = curvelab(argc - 2, argv + 2);
    if (command == "cloudsky" && (argc == 6 || argc == 7)) {
        const std::string format = argc == 7 ? argv[6] : "rgba";
        if (format == "rgba" || format == "bgr")
            result = cloudsky(seedOf(argv[2]), std::strtol(argv[3], nullptr, 10),
                              std::strtol(argv[4], nullptr, 10), argv[5], format == "rgba");
    }
    if (command == "wavefield" && argc == 6)
        result = wavefield(seedOf(argv[2]), std::strtol(argv[3], nullptr, 10),
                           std::strtol(argv[4], nullptr, 10), argv[5]);
    if (result == 2)
        std::fprintf(stderr,
                     "usage: expect curvelab [H0 ... H19] | cloudsky SEED FIRST LAST OUT [rgba|bgr]"
                     " | wavefield SEED FIRST LAST OUT\n");
    return result;
}

// What the programs compute with Windows's own rand, for the end-to-end
// tests that run them under Wine and check their pictures from Linux.
//
//   win_expect heights                  the 20 starting heights of curvelab
//                                       (the generator is never seeded)
//   win_expect wavefield-match SHOT FIRST LAST MAXFRAME
//       finds the seed in FIRST ... LAST and the frame number up to MAXFRAME
//       whose picture has exactly the blue bytes of SHOT (800 x 600 bytes,
//       row by row from the top) outside the frame-rate text's corner, and
//       prints "SEED FRAME", or "none"
//   win_expect cloudsky-match SHOT FIRST LAST MAXFRAME
//       finds the seed in FIRST ... LAST and the frame number up to MAXFRAME
//       whose octave sum is exactly SHOT (768 x 512 noise bytes, row by row
//       from the top: the red bytes of a screenshot, which are the noise
//       values), and prints "SEED FRAME", or "none"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "curvelab_model.h"
#include "field.h"
#include "framebuffer.h"
#include "noise.h"
#include "sky.h"

namespace {

int heights() {
    for (const std::int32_t h : curvelab_model::startingHeights()) std::printf("%d\n", static_cast<int>(h));
    return 0;
}

// The frame-rate text covers the top-left corner; it is not compared.
constexpr int kTextRight = 160;
constexpr int kTextBottom = 32;

bool sameOutsideText(const std::vector<std::uint8_t>& shot) {
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            if (x < kTextRight && y < kTextBottom) continue;
            const std::size_t stored = 3 * (static_cast<std::size_t>(kPictureHeight - 1 - y) * kPictureWidth + x);
            if (frameBuffer.pixels[stored] != shot[static_cast<std::size_t>(y) * kPictureWidth + x]) return false;
        }
    return true;
}

bool readShot(const char* path, std::vector<std::uint8_t>& shot) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const bool whole = std::fread(shot.data(), 1, shot.size(), f) == shot.size();
    std::fclose(f);
    return whole;
}

// Each candidate seed on a thread of its own: the generator's state is per
// thread here, so every thread follows its own seed's sequence of frames.
int cloudskyMatch(const char* shotPath, unsigned first, unsigned last, int maxFrame) {
    std::vector<std::uint8_t> shot(static_cast<std::size_t>(kSkyWidth) * kSkyHeight);
    if (first > last || !readShot(shotPath, shot)) return 1;
    std::atomic<bool> found{false};
    std::vector<int> frameOf(last - first + 1, 0);
    std::vector<std::thread> searches;
    for (unsigned seed = first; seed <= last; ++seed) {
        searches.emplace_back([&, seed] {
            std::vector<std::uint8_t> field(shot.size());
            std::srand(seed);
            for (int frame = 1; frame <= maxFrame && !found.load(); ++frame) {
                sumOctaves(kSkyWidth, kSkyHeight, field.data());
                if (field == shot) {
                    frameOf[seed - first] = frame;
                    found.store(true);
                }
            }
        });
        if (seed == last) break;  // LAST may be the largest unsigned value
    }
    for (std::thread& t : searches) t.join();
    for (unsigned i = 0; i < frameOf.size(); ++i)
        if (frameOf[i] != 0) {
            std::printf("%u %d\n", first + i, frameOf[i]);
            return 0;
        }
    std::printf("none\n");
    return 0;
}

int wavefieldMatch(const char* shotPath, unsigned first, unsigned last, int maxFrame) {
    std::vector<std::uint8_t> shot(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    if (!readShot(shotPath, shot)) return 1;
    initFrameBuffer(kPictureWidth, kPictureHeight);
    std::vector<std::int32_t> phases(kCellCount);
    std::vector<std::int32_t> values(kCellCount);
    for (unsigned seed = first; seed <= last; ++seed) {
        std::srand(seed);
        fillPhases(phases.data());
        for (int frame = 1; frame <= maxFrame; ++frame) {
            updateField(phases.data(), values.data(), frame);
            upscaleField(values.data());
            if (sameOutsideText(shot)) {
                std::printf("%u %d\n", seed, frame);
                return 0;
            }
        }
    }
    std::printf("none\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "heights") == 0) return heights();
    if (argc == 6 && std::strcmp(argv[1], "wavefield-match") == 0)
        return wavefieldMatch(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                              static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)), std::atoi(argv[5]));
    if (argc == 6 && std::strcmp(argv[1], "cloudsky-match") == 0)
        return cloudskyMatch(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                             static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)), std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: win_expect heights | wavefield-match SHOT FIRST LAST MAXFRAME"
                 " | cloudsky-match SHOT FIRST LAST MAXFRAME\n");
    return 2;
}

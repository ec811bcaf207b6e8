// Side-by-side timings of the straightforward and the shipped frames, their
// parts, a kit drawing frame and two noise libraries, with the ratios of the
// medians printed at the end.
//
// Run through tools/bench.sh. With a display (DISPLAY set) the canvas is
// opened, so the frames include the copy onto it and the kit's window
// thread runs as in the programs; without one those benchmarks are skipped.
// Unless told otherwise, every benchmark is repeated 5 times and only the
// mean, median and spread are reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "field.h"
#include "framebuffer.h"
#include "kit.h"
#include "noise.h"
#include "reference.h"
#include "sky.h"
#include "skyframes.h"
#include "yardsticks.h"

namespace {

bool haveCanvas = false;
FrameBuffer skyBuffer{};
FrameBuffer waveBuffer{};
std::uint8_t skyField[kSkyWidth * kSkyHeight];

// Holds the given frame buffer as the program-wide one for a benchmark.
struct UseFrameBuffer {
    explicit UseFrameBuffer(const FrameBuffer& buffer) { frameBuffer = buffer; }
    ~UseFrameBuffer() { frameBuffer = skyBuffer; }
};

bool needCanvas(benchmark::State& state) {
    if (!haveCanvas) state.SkipWithError("needs a display (DISPLAY); run tools/bench.sh");
    return haveCanvas;
}

// ---------------------------------------------------------------- cloudsky

void CloudskyFrameStraightforward(benchmark::State& state) {
    if (!needCanvas(state)) return;
    UseFrameBuffer use(skyBuffer);
    for (auto _ : state) {
        referenceSumOctaves(kSkyWidth, kSkyHeight, skyField);
        referencePaintSky(skyField);
        presentFrame();
        benchmark::DoNotOptimize(skyField);
    }
}
BENCHMARK(CloudskyFrameStraightforward)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's own loop: the same calls as cloudsky's main, with the draw
// thread and the band threads it starts.
void CloudskyFrameShipped(benchmark::State& state) {
    if (!needCanvas(state)) return;
    UseFrameBuffer use(skyBuffer);
    startSkyFrames();
    for (auto _ : state) {
        renderSkyFrame(skyField);
        presentFrame();
        benchmark::DoNotOptimize(skyField);
    }
    stopSkyFrames();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CloudskyFrameShipped)->Unit(benchmark::kMillisecond)->UseRealTime();

void SumOctavesStraightforward(benchmark::State& state) {
    for (auto _ : state) {
        referenceSumOctaves(kSkyWidth, kSkyHeight, skyField);
        benchmark::DoNotOptimize(skyField);
    }
}
BENCHMARK(SumOctavesStraightforward)->Unit(benchmark::kMillisecond);

void SumOctavesShipped(benchmark::State& state) {
    for (auto _ : state) {
        sumOctaves(kSkyWidth, kSkyHeight, skyField);
        benchmark::DoNotOptimize(skyField);
    }
}
BENCHMARK(SumOctavesShipped)->Unit(benchmark::kMillisecond);

// The 526,838 draws of one frame alone: the part that must stay in order on
// one thread.
void RandDrawsOfAFrame(benchmark::State& state) {
    for (auto _ : state) {
        int last = 0;
        for (int i = 0; i < 526838; ++i) last = std::rand();
        benchmark::DoNotOptimize(last);
    }
}
BENCHMARK(RandDrawsOfAFrame)->Unit(benchmark::kMillisecond);

void ColourLoopStraightforward(benchmark::State& state) {
    UseFrameBuffer use(skyBuffer);
    for (auto _ : state) {
        referencePaintSky(skyField);
        benchmark::DoNotOptimize(frameBuffer.pixels);
    }
}
BENCHMARK(ColourLoopStraightforward)->Unit(benchmark::kMillisecond);

void ColourLoopShipped(benchmark::State& state) {
    UseFrameBuffer use(skyBuffer);
    for (auto _ : state) {
        paintSky(skyField);
        benchmark::DoNotOptimize(frameBuffer.pixels);
    }
}
BENCHMARK(ColourLoopShipped)->Unit(benchmark::kMillisecond);

void PresentFrameCopy(benchmark::State& state) {
    if (!needCanvas(state)) return;
    UseFrameBuffer use(skyBuffer);
    for (auto _ : state) presentFrame();
}
BENCHMARK(PresentFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// --------------------------------------------------------------- wavefield

std::int32_t phases[kCellCount];
std::int32_t values[kCellCount];

void WavefieldFrameStraightforward(benchmark::State& state) {
    UseFrameBuffer use(waveBuffer);
    int frameNumber = 0;
    for (auto _ : state) {
        frameNumber = nextFrameNumber(frameNumber);
        referenceUpdateField(phases, values, frameNumber);
        referenceUpscaleField(values);
        benchmark::DoNotOptimize(frameBuffer.pixels);
    }
}
BENCHMARK(WavefieldFrameStraightforward)->Unit(benchmark::kMillisecond);

void WavefieldFrameShipped(benchmark::State& state) {
    UseFrameBuffer use(waveBuffer);
    int frameNumber = 0;
    for (auto _ : state) {
        frameNumber = nextFrameNumber(frameNumber);
        updateField(phases, values, frameNumber);
        upscaleField(values);
        benchmark::DoNotOptimize(frameBuffer.pixels);
    }
}
BENCHMARK(WavefieldFrameShipped)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- curvelab

// One frame of curvelab's drawing: a cleared canvas, 800 pen changes and
// segments, 20 filled discs and one caption.
void CurvelabFrame(benchmark::State& state) {
    if (!needCanvas(state)) return;
    std::int32_t heights[20];
    for (int j = 0; j < 20; ++j) heights[j] = 100 + (j * 137) % 400;
    for (auto _ : state) {
        txSetFillColor(0x000000);
        txClear();
        beginDrawing();
        float previousY = 300;
        for (int x = 0; x < 800; ++x) {
            const int seg = x / 40;
            const float t = static_cast<float>(x % 40) / 40.0f;
            const float y = 600.0f - (static_cast<float>(heights[seg]) * (1 - t) +
                                      static_cast<float>(heights[(seg + 1) % 20]) * t);
            txSetColor(0x000080, 2);
            txLine(x - 1, previousY, x, y);
            previousY = y;
        }
        txSetColor(kitTransparent, 1);
        txSetFillColor(0xFF00FF);
        for (int j = 0; j < 20; ++j) drawCircle(40 * j, 600 - heights[j], 5);
        txSetColor(0xFFFFFF, 1);
        txTextOut(0, 0, "\xcb\xe8\xed\xe5\xe9\xed\xe0\xff");
        endDrawing();
    }
}
BENCHMARK(CurvelabFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// -------------------------------------------------------------- yardsticks

void LibnoisePerlin8Octaves(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(libnoiseField(kSkyWidth, kSkyHeight));
}
BENCHMARK(LibnoisePerlin8Octaves)->Unit(benchmark::kMillisecond);

void StbPerlinFbm8Octaves(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stbPerlinField(kSkyWidth, kSkyHeight));
}
BENCHMARK(StbPerlinFbm8Octaves)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ report

// The console report, keeping the median real time of every benchmark so
// that the ratios can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            if (median || (run.aggregate_name.empty() && medians_.count(name) == 0)) {
                medians_[name] = run.GetAdjustedRealTime();  // in the benchmark's unit (ms)
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nMedians (ms) and ratios:\n");
        for (const auto& entry : medians_) std::printf("  %-32s %10.3f\n", entry.first.c_str(), entry.second);
        ratio("cloudsky frame", "CloudskyFrameStraightforward", "CloudskyFrameShipped");
        ratio("sumOctaves", "SumOctavesStraightforward", "SumOctavesShipped");
        ratio("colour loop", "ColourLoopStraightforward", "ColourLoopShipped");
        ratio("wavefield frame", "WavefieldFrameStraightforward", "WavefieldFrameShipped");
        const auto shipped = medians_.find("CloudskyFrameShipped");
        if (shipped != medians_.end() && shipped->second > 0) {
            std::printf("  cloudsky frames per second: %.1f\n", 1000.0 / shipped->second);
        }
    }

private:
    void ratio(const char* what, const char* before, const char* after) const {
        const auto b = medians_.find(before);
        const auto a = medians_.find(after);
        if (b == medians_.end() || a == medians_.end() || a->second <= 0) return;
        std::printf("  %-16s straightforward / shipped = %.1fx\n", what, b->second / a->second);
    }

    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions and medians unless the command line sets them.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(aggregatesOnly);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());

    const char* display = std::getenv("DISPLAY");
    haveCanvas = display != nullptr && display[0] != '\0';
    if (haveCanvas) {
        createFrameBuffer(kSkyWidth, kSkyHeight, "Different use of Perlin Noise function");
    } else {
        initFrameBuffer(kSkyWidth, kSkyHeight);
        std::fprintf(stderr, "no DISPLAY: the benchmarks that need the canvas are skipped\n");
    }
    skyBuffer = frameBuffer;
    initFrameBuffer(kPictureWidth, kPictureHeight);
    waveBuffer = frameBuffer;
    frameBuffer = skyBuffer;

    std::srand(1);
    sumOctaves(kSkyWidth, kSkyHeight, skyField);  // builds the kernel tables
    fillPhases(phases);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

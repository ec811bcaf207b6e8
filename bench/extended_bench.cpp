// The kernels in the x87's long double and in SoftExtended (the type the
// WebAssembly build computes them in), over the cells' positions and all
// byte samples, and the octave sum's kernel tables built with each.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "extended.h"
#include "kernels.h"

namespace {

float position(int k, int s) { return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s)); }

// One call per (a, b) at a position of the octave with cell size 16.
template <class X, std::uint8_t (*kernel)(std::uint8_t, std::uint8_t, float)>
void byteKernel(benchmark::State& state) {
    const float t = position(5, 16);
    for (auto _ : state) {
        unsigned sum = 0;
        for (int a = 0; a < 256; a += 4) {
            for (int b = 0; b < 256; ++b) sum += kernel(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 256);
}

template <class X>
void cubicKernel(benchmark::State& state) {
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (int k = 0; k < 40; ++k) {
            for (int h = 0; h < 400; ++h) sum += kernels::cubic<X>(100 + h, 300, 499 - h, 250, position(k, 40));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 40 * 400);
}

// Every entry of the eight kernel tables: what cloudsky computes at start.
template <class X>
void kernelTables(benchmark::State& state) {
    for (auto _ : state) {
        unsigned sum = 0;
        for (int s = 1; s <= 128; s *= 2) {
            for (int k = 0; k < s; ++k) {
                const float t = position(k, s);
                for (int a = 0; a < s; ++a) {
                    for (int b = 0; b < s; ++b) sum += kernels::cosineByte<X>(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), t);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK_TEMPLATE(byteKernel, long double, kernels::cosineByte<long double>)->Name("cosineByte/long_double");
BENCHMARK_TEMPLATE(byteKernel, SoftExtended, kernels::cosineByte<SoftExtended>)->Name("cosineByte/SoftExtended");
BENCHMARK_TEMPLATE(byteKernel, long double, kernels::linearByte<long double>)->Name("linearByte/long_double");
BENCHMARK_TEMPLATE(byteKernel, SoftExtended, kernels::linearByte<SoftExtended>)->Name("linearByte/SoftExtended");
BENCHMARK_TEMPLATE(cubicKernel, long double)->Name("cubic/long_double");
BENCHMARK_TEMPLATE(cubicKernel, SoftExtended)->Name("cubic/SoftExtended");
BENCHMARK_TEMPLATE(kernelTables, long double)->Name("kernelTables/long_double")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(kernelTables, SoftExtended)->Name("kernelTables/SoftExtended")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

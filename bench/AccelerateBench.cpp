// Throughput of the vDSP stand-ins on typical block sizes, unit and non-unit strides.
#include "Accelerate.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Fills n floats with i * 0.001 - 0.25, so index 0 gives -0.25, index 250 gives 0 and index 1023
// gives about 0.773.
std::vector<float> ramp (size_t n)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (float) i * 0.001f - 0.25f;
    return v;
}

void BM_vadd (benchmark::State& state)
{
    const auto n = (vDSP_Length) state.range (0);
    const auto stride = (vDSP_Stride) state.range (1);
    // Each vector holds n * stride floats, so the last strided element at (n - 1) * stride stays
    // in range; with n = 512 and stride 2, 1024 floats are allocated and every second one is
    // touched.
    auto a = ramp (n * (size_t) stride), b = ramp (n * (size_t) stride), c = ramp (n * (size_t) stride);
    for (auto _ : state)
    {
        vDSP_vadd (a.data(), stride, b.data(), stride, c.data(), stride, n);
        benchmark::DoNotOptimize (c.data());
        benchmark::ClobberMemory();
    }
    // Counts n elements per iteration whatever the stride, so the reported rate compares element
    // throughput between the two strides.
    state.SetItemsProcessed (state.iterations() * (int64_t) n);
}

void BM_vsmul (benchmark::State& state)
{
    const auto n = (vDSP_Length) state.range (0);
    const auto stride = (vDSP_Stride) state.range (1);
    auto a = ramp (n * (size_t) stride), c = ramp (n * (size_t) stride);
    const float gain = 0.7f;
    for (auto _ : state)
    {
        vDSP_vsmul (a.data(), stride, &gain, c.data(), stride, n);
        benchmark::DoNotOptimize (c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) n);
}

void BM_vclip (benchmark::State& state)
{
    const auto n = (vDSP_Length) state.range (0);
    const auto stride = (vDSP_Stride) state.range (1);
    auto a = ramp (n * (size_t) stride), c = ramp (n * (size_t) stride);
    // At 512 and 4096 elements the ramp crosses both bounds, but at 64 elements every input lies
    // below -0.1 (the highest is -0.187 at stride 1), so every sample is clipped.
    const float low = -0.1f, high = 0.1f;
    for (auto _ : state)
    {
        vDSP_vclip (a.data(), stride, &low, &high, c.data(), stride, n);
        benchmark::DoNotOptimize (c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) n);
}
} // namespace

// ArgsProduct runs every pairing, 3 sizes by 2 strides, six cases per function, with range(0) the
// count and range(1) the stride.
BENCHMARK (BM_vadd)->ArgsProduct ({ { 64, 512, 4096 }, { 1, 2 } });
BENCHMARK (BM_vsmul)->ArgsProduct ({ { 64, 512, 4096 }, { 1, 2 } });
BENCHMARK (BM_vclip)->ArgsProduct ({ { 64, 512, 4096 }, { 1, 2 } });

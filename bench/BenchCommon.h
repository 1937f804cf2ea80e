#pragma once

// Shared by both benchmark executables: the buffers, the figure every benchmark reports, and the
// kernel as the processor drives it. No JUCE here, so either JUCE build can include it.

#include "DSP.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace glimmerbox_bench
{
constexpr int blockFrames = 512;
constexpr float gain1 = 0.3f, gain2 = 0.5f, gain3 = 0.7f;

// A steady input: each iteration copies it into the working buffer (the enhancer boosts high
// frequencies, so processing the same buffer again and again would run off to infinity).
template <typename Sample>
std::vector<Sample> testSignal (int channel)
{
    std::vector<Sample> x (blockFrames);
    for (int i = 0; i < blockFrames; ++i)
        x[(size_t)i] = static_cast<Sample> (0.5 * std::sin (0.05 * i + channel) + 0.2 * std::sin (2.9 * i));
    return x;
}

// Prints "ns_per_frame": time per stereo frame.
inline void reportPerFrame (benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockFrames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockFrames);
}

// The 64-bit kernel on two channels, gains read per sample from atomics and sanitised, as the
// processor reads its parameters.
inline void kernelBenchmark (benchmark::State& state)
{
    const auto sourceLeft = testSignal<double> (0), sourceRight = testSignal<double> (1);
    std::vector<double> left (blockFrames), right (blockFrames);
    std::atomic<float> p1{ gain1 }, p2{ gain2 }, p3{ gain3 };
    EnhancerState memory;

    for (auto _ : state)
    {
        std::memcpy (left.data(), sourceLeft.data(), sizeof (double) * blockFrames);
        std::memcpy (right.data(), sourceRight.data(), sizeof (double) * blockFrames);
        enhanceBlock (
            left.data(), right.data(), blockFrames, memory,
            [&] {
                return EnhancerGains{ sanitiseGain (p1.load()), sanitiseGain (p2.load()), sanitiseGain (p3.load()) };
            });
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state);
}

// The floor: copying a stereo block in, as every other benchmark does before it processes.
template <typename Sample>
void copyBenchmark (benchmark::State& state)
{
    const auto sourceLeft = testSignal<Sample> (0), sourceRight = testSignal<Sample> (1);
    std::vector<Sample> left (blockFrames), right (blockFrames);

    for (auto _ : state)
    {
        std::memcpy (left.data(), sourceLeft.data(), sizeof (Sample) * blockFrames);
        std::memcpy (right.data(), sourceRight.data(), sizeof (Sample) * blockFrames);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state);
}
} // namespace glimmerbox_bench

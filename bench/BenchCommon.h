#pragma once

// Shared by both benchmark executables: the buffers, the paths both measure (the plain copy, the
// scalar kernel, the scalar 32-bit path, the vector kernels) and a summary that sets every figure
// beside the copy of the same buffers and beside the scalar path it replaces. No JUCE here, so either
// JUCE build can include it.

#include "dsp/DSP.h"
#include "dsp/EnhancerKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace glimmerbox_bench
{
constexpr float gain1 = 0.3f, gain2 = 0.5f, gain3 = 0.7f;
constexpr int blockSizes[] = { 1, 7, 32, 512, 4096 };
constexpr int largestBlock = 4096;
constexpr int channelCounts[] = { 1, 2 };

// A steady input: each iteration copies it into the working buffers (the enhancer boosts high
// frequencies, so processing the same buffer again and again would run off to infinity).
template <typename Sample>
std::vector<Sample> testSignal (int channel, int frames)
{
    std::vector<Sample> x ((size_t)frames);
    for (int i = 0; i < frames; ++i)
        x[(size_t)i] = static_cast<Sample> (0.5 * std::sin (0.05 * i + channel) + 0.2 * std::sin (2.9 * i));
    return x;
}

// Up to two channels of input and working buffers; `load` is the copy every benchmark makes.
template <typename Sample>
struct Buffers
{
    Buffers (int numChannels, int numFrames) : channels (numChannels), frames (numFrames)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            source[ch] = testSignal<Sample> (ch, frames);
            work[ch].resize ((size_t)frames);
        }
    }

    void load() noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
            std::memcpy (work[ch].data(), source[ch].data(), sizeof (Sample) * (size_t)frames);
    }

    void keep() noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
            benchmark::DoNotOptimize (work[ch].data());
        benchmark::ClobberMemory();
    }

    Sample* left() noexcept { return work[0].data(); }
    Sample* right() noexcept { return channels > 1 ? work[1].data() : nullptr; }

    int channels, frames;
    std::vector<Sample> source[2], work[2];
};

// The gains as the processor reads them: per sample, from atomics. The scalar kernel takes them
// sanitised; the vector kernels take the stored values and sanitise them a vector at a time.
struct AtomicGains
{
    std::atomic<float> p1{ gain1 }, p2{ gain2 }, p3{ gain3 };

    EnhancerGains sanitised() noexcept
    {
        return { sanitiseGain (p1.load()), sanitiseGain (p2.load()), sanitiseGain (p3.load()) };
    }

    // As a gain source for the vector kernels.
    float phase1() const noexcept { return p1.load(); }
    float phase2() const noexcept { return p2.load(); }
    float phase3() const noexcept { return p3.load(); }
};

// "ns_per_frame": time per frame of the benchmark's channel count.
inline void reportPerFrame (benchmark::State& state, int frames)
{
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * frames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * frames);
}

template <typename Sample>
void copyBenchmark (benchmark::State& state, int channels, int frames)
{
    Buffers<Sample> b (channels, frames);
    for (auto _ : state)
    {
        b.load();
        b.keep();
    }
    reportPerFrame (state, frames);
}

// DSP.h's kernel, as the processor ran it before the vector kernels.
inline void scalarKernelBenchmark (benchmark::State& state, int channels, int frames)
{
    Buffers<double> b (channels, frames);
    AtomicGains gains;
    EnhancerState memory;
    for (auto _ : state)
    {
        b.load();
        enhanceBlock (b.left(), b.right(), frames, memory, [&gains] { return gains.sanitised(); });
        b.keep();
    }
    reportPerFrame (state, frames);
}

inline void vectorKernelBenchmark (benchmark::State& state, const EnhancerKernels& kernels, int channels, int frames)
{
    Buffers<double> b (channels, frames);
    AtomicGains gains;
    EnhancerState memory;
    for (auto _ : state)
    {
        b.load();
        enhanceBlockWith (kernels, b.left(), b.right(), frames, memory, gains);
        b.keep();
    }
    reportPerFrame (state, frames);
}

// The scalar 32-bit path the plug-in had: widen each channel into a 64-bit working copy, the scalar
// kernel, round back. The reference for the processor's and the plug-in's 32-bit figures.
inline void scalarPath32Benchmark (benchmark::State& state, int channels, int frames)
{
    Buffers<float> b (channels, frames);
    std::vector<double> scratch[2] = { std::vector<double> ((size_t)frames), std::vector<double> ((size_t)frames) };
    AtomicGains gains;
    EnhancerState memory;
    for (auto _ : state)
    {
        b.load();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                scratch[ch][(size_t)i] = static_cast<double> (b.work[ch][(size_t)i]);
        enhanceBlock (scratch[0].data(), channels > 1 ? scratch[1].data() : nullptr, frames, memory,
                      [&gains] { return gains.sanitised(); });
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                b.work[ch][(size_t)i] = static_cast<float> (scratch[ch][(size_t)i]);
        b.keep();
    }
    reportPerFrame (state, frames);
}

//==============================================================================
// Every benchmark is registered under "<path>/<mono|stereo>/<frames>" with the copy it is set beside
// (the same buffers, 32- or 64-bit) and the scalar path it replaces.
struct Entry
{
    std::string path, copyPath, scalarPath, otherPath;
    int channels, frames;
};

inline std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

inline std::string benchmarkName (const std::string& path, int channels, int frames)
{
    return path + (channels == 1 ? "/mono/" : "/stereo/") + std::to_string (frames);
}

using Body = std::function<void (benchmark::State&, int channels, int frames)>;

// `otherPath`: a third figure to set this one beside (the summary's last column).
inline void add (const std::string& path, const std::string& copyPath, const std::string& scalarPath, Body body,
                 const std::vector<int>& layouts = { channelCounts[0], channelCounts[1] },
                 const std::string& otherPath = {})
{
    for (const int channels : layouts)
        for (const int frames : blockSizes)
        {
            entries().push_back ({ path, copyPath, scalarPath, otherPath, channels, frames });
            benchmark::RegisterBenchmark (benchmarkName (path, channels, frames).c_str(),
                                          [body, channels, frames] (benchmark::State& state)
                                          { body (state, channels, frames); });
        }
}

inline void addCopyAndScalarPaths()
{
    add ("Copy32", "Copy32", "", copyBenchmark<float>);
    add ("Copy64", "Copy64", "", copyBenchmark<double>);
    add ("ScalarKernel64", "Copy64", "ScalarKernel64", scalarKernelBenchmark);
    add ("ScalarPath32", "Copy32", "ScalarPath32", scalarPath32Benchmark);
}

// The console output as usual, and the best of the repetitions per benchmark (the machine is
// shared; the minimum is the least disturbed run), in nanoseconds per iteration, for a summary.
class BestOfRepetitionsReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock
    {
        cpu,
        real
    };

    explicit BestOfRepetitionsReporter (Clock clockToUse) : clock (clockToUse) {}

    // Google Benchmark 1.8 (Debian 13) replaced Run::error_occurred with Run::skipped.
    template <typename R>
    static auto failed (const R& run, int) -> decltype (static_cast<bool> (run.error_occurred))
    {
        return run.error_occurred;
    }
    template <typename R>
    static bool failed (const R& run, long)
    {
        return static_cast<int> (run.skipped) != 0;
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || failed (run, 0))
                continue;
            auto name = run.benchmark_name();
            name.erase (std::min (name.find ("/repeats:"), name.size()));
            const double time = clock == Clock::cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            const double perIteration = time * benchmark::GetTimeUnitMultiplier (run.time_unit) /
                                        benchmark::GetTimeUnitMultiplier (benchmark::kNanosecond);
            auto found = best.find (name);
            if (found == best.end() || perIteration < found->second)
                best[name] = perIteration;
        }
    }

protected:
    // -1 when the benchmark did not run.
    double bestTime (const std::string& name) const
    {
        const auto found = best.find (name);
        return found == best.end() ? -1.0 : found->second;
    }

private:
    Clock clock;
    std::map<std::string, double> best;
};

// Then one table: per frame, and the ratios.
class SummaryReporter : public BestOfRepetitionsReporter
{
public:
    explicit SummaryReporter (std::string otherLabel = {}) :
        BestOfRepetitionsReporter (Clock::cpu), otherColumn (std::move (otherLabel))
    {
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nCPU ns per frame (best of the repetitions); x copy: against copying the same buffers in;\n"
                     "x scalar: against the scalar path it replaces%s%s\n",
                     otherColumn.empty() ? "" : "; x other: against ", otherColumn.c_str());
        std::printf ("%-30s %-7s %6s %10s %8s %9s %8s\n", "path", "layout", "frames", "ns/frame", "x copy", "x scalar",
                     otherColumn.empty() ? "" : "x other");
        for (const auto& e : entries())
        {
            const auto time = timeOf (e.path, e.channels, e.frames);
            if (time < 0)
                continue;
            const auto copy = timeOf (e.copyPath, e.channels, e.frames);
            const auto scalar = e.scalarPath.empty() ? -1.0 : timeOf (e.scalarPath, e.channels, e.frames);
            const auto other = e.otherPath.empty() ? -1.0 : timeOf (e.otherPath, e.channels, e.frames);
            std::printf ("%-30s %-7s %6d %10.3f %8s %9s %8s\n", e.path.c_str(), e.channels == 1 ? "mono" : "stereo",
                         e.frames, time / e.frames, ratio (time, copy).c_str(), ratio (time, scalar).c_str(),
                         ratio (time, other).c_str());
        }
    }

private:
    double timeOf (const std::string& path, int channels, int frames) const
    {
        return bestTime (benchmarkName (path, channels, frames));
    }

    static std::string ratio (double time, double reference)
    {
        if (time < 0 || reference <= 0)
            return "";
        char text[32];
        std::snprintf (text, sizeof text, "%.2f", time / reference);
        return text;
    }

    std::string otherColumn;
};

// Runs the registered benchmarks; unless the command line says otherwise, seven repetitions of each,
// all interleaved in random order, so that load from other work on the machine falls on every path
// alike and each path's best repetition comes from a quiet moment.
inline int runBenchmarks (int argc, char** argv, const std::string& otherLabel = {})
{
    std::vector<char*> args (argv, argv + argc);
    std::string defaults[][2] = { { "--benchmark_repetitions", "--benchmark_repetitions=7" },
                                  { "--benchmark_min_time", "--benchmark_min_time=0.1" },
                                  { "--benchmark_enable_random_interleaving",
                                    "--benchmark_enable_random_interleaving=true" } };
    const auto given = [&] (const std::string& option)
    {
        return std::any_of (args.begin(), args.end(),
                            [&option] (char* a) { return std::strncmp (a, option.c_str(), option.size()) == 0; });
    };
    for (auto& [option, setting] : defaults)
        if (! given (option))
            args.push_back (setting.data());
    int count = static_cast<int> (args.size());
    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    SummaryReporter reporter (otherLabel);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
} // namespace glimmerbox_bench

#pragma once

// dsp/: the enhancer's arithmetic, the scalar kernel here and the vector kernels
// (EnhancerKernels.h) for each instruction set. It depends on nothing of the framework and nothing
// else of the plug-in: only the C++ standard library and the compiler's intrinsics, so that it
// builds, tests and benchmarks on its own.

#include <cmath>
#include <cstdint>
#include <cstring>

// The enhancer: three cascaded two-point averages split each sample into three high-frequency
// difference bands; each band is scaled by its gain, times four, and added back onto the dry
// sample. Framework-free so that it can be tested and benchmarked on its own.
//
// The arithmetic order below is part of the product's sound (saved projects must render the same
// bits), so keep every operation exactly as written and compile without floating-point contraction.

struct EnhancerState
{
    double lastInputLeft = 0.0;
    double lastInputRight = 0.0;
    double lastStage1Left = 0.0;
    double lastStage1Right = 0.0;
    double lastStage2Left = 0.0;
    double lastStage2Right = 0.0;
};

struct EnhancerGains
{
    double phase1; // lowest band
    double phase2;
    double phase3; // highest band
};

// A gain that is not a number (a broken automation value) would poison every later sample; it
// counts as 0. Done with a bit mask so that the per-sample loop stays free of branches.
inline double sanitiseGain (float gain) noexcept
{
    const double g = gain;
    std::uint64_t bits;
    std::memcpy (&bits, &g, sizeof (bits));
    bits &= std::uint64_t{ 0 } - static_cast<std::uint64_t> (! std::isnan (g));
    double result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

// One sample of one channel. m0, m1, m2: previous input, stage-1 and stage-2 outputs.
inline double enhanceSample (double x, const EnhancerGains& g, double& m0, double& m1, double& m2) noexcept
{
    const double a1 = (m0 + x) * 0.5;
    m0 = x;
    const double a2 = (m1 + a1) * 0.5;
    m1 = a1;
    const double a3 = (m2 + a2) * 0.5;
    m2 = a2;

    const double band3 = x - a1;
    const double band2 = a1 - a2;
    const double band1 = a2 - a3;

    return ((x + (band3 * g.phase3) * 4.0) + (band2 * g.phase2) * 4.0) + (band1 * g.phase1) * 4.0;
}

// Processes n samples in place. `right` is null for mono, in which case the right-channel memory
// is neither read nor written. `readGains` is called once per sample and returns EnhancerGains,
// so that a gain change takes effect at the next sample.
template <typename GainSource>
inline void enhanceBlock (double* left, double* right, int n, EnhancerState& s, GainSource&& readGains) noexcept
{
    if (right == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            const EnhancerGains g = readGains();
            left[i] = enhanceSample (left[i], g, s.lastInputLeft, s.lastStage1Left, s.lastStage2Left);
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const double xL = left[i];
        const double xR = right[i];
        const EnhancerGains g = readGains();
        left[i] = enhanceSample (xL, g, s.lastInputLeft, s.lastStage1Left, s.lastStage2Left);
        right[i] = enhanceSample (xR, g, s.lastInputRight, s.lastStage1Right, s.lastStage2Right);
    }
}

// Convenience for fixed gains (tests, benchmarks, reference renders).
inline void enhanceBlock (double* left, double* right, int n, EnhancerState& s, EnhancerGains gains) noexcept
{
    enhanceBlock (left, right, n, s, [gains] { return gains; });
}

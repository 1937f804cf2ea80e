#pragma once

#include "DSP.h"

#include <vector>

// The enhancer's block loop on vectors of doubles, bit for bit the scalar kernel in DSP.h.
//
// Nothing feeds back from the output: inside a block every stage value depends only on the inputs
// and the three stored memory values at the block's start, so the samples are independent. Each
// stage is a vector of two-point averages, and each lane does the same double operations in the
// same order as `enhanceSample` (no fused multiply-add, no reassociation: the build uses
// -ffp-contract=off).
//
// One source file per instruction set, each compiled for that set alone; the best one this CPU runs
// is chosen once. Tests and benchmarks can ask for any level the CPU supports.

enum class SimdLevel
{
    sse2, // the x86-64 baseline
    avx2,
    avx512
};

// One group's gains, one entry per sample, as the parameters hold them: the kernels widen them and
// count a gain that is not a number as 0, as sanitiseGain does.
struct EnhancerGainRun
{
    const float* phase1;
    const float* phase2;
    const float* phase3;
};

// The three gains of one sample as read from the parameters.
struct EnhancerGainValues
{
    float phase1, phase2, phase3;
};

struct EnhancerKernels
{
    SimdLevel level;
    const char* name;

    // Processes n samples in place with gains[i] for sample i; `right` is null for mono (its memory is
    // then neither read nor written).
    void (*enhance) (double* left, double* right, int n, EnhancerState& state, const EnhancerGainRun& gains) noexcept;

    // The 32-bit entry's conversions; the rounding is the scalar casts' (the current rounding mode).
    void (*widen) (const float* in, double* out, int n) noexcept;
    void (*narrow) (const double* in, float* out, int n) noexcept;
};

bool cpuSupports (SimdLevel level) noexcept;

// Every level this CPU supports, baseline first.
std::vector<SimdLevel> supportedSimdLevels();

// The kernels of one level; only call them where `cpuSupports (level)`.
const EnhancerKernels& enhancerKernelsFor (SimdLevel level) noexcept;

// The widest level this CPU supports, chosen on first use.
const EnhancerKernels& bestEnhancerKernels() noexcept;

// enhanceBlock (DSP.h) on the given kernels. `readGains` returns EnhancerGainValues and is called once
// per sample, in order; a group's gains are all read before any of its samples is computed, so a
// gain change still takes effect at the next sample read after it.
template <typename GainSource>
inline void enhanceBlockWith (const EnhancerKernels& kernels, double* left, double* right, int n, EnhancerState& s,
                              GainSource&& readGains) noexcept
{
    constexpr int groupFrames = 256;
    alignas (64) float gains[3][groupFrames];

    for (int start = 0; start < n; start += groupFrames)
    {
        const int length = n - start < groupFrames ? n - start : groupFrames;
        for (int i = 0; i < length; ++i)
        {
            const EnhancerGainValues g = readGains();
            gains[0][i] = g.phase1;
            gains[1][i] = g.phase2;
            gains[2][i] = g.phase3;
        }

        kernels.enhance (left + start, right != nullptr ? right + start : nullptr, length, s,
                         EnhancerGainRun{ gains[0], gains[1], gains[2] });
    }
}

inline void enhanceBlockWith (const EnhancerKernels& kernels, double* left, double* right, int n, EnhancerState& s,
                              EnhancerGainValues gains) noexcept
{
    enhanceBlockWith (kernels, left, right, n, s, [gains] { return gains; });
}

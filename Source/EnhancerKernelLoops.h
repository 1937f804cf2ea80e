#pragma once

// The loops behind EnhancerKernels, written once over a vector type `V` of doubles. Only the
// per-instruction-set sources include this, each with its own `V`; everything here has internal
// linkage, so no function compiled for a wider instruction set can stand in for another at link time
// (which is also why the scalar steps below do not call DSP.h's inline functions).
//
// V provides: width, load, store, broadcast, + - *, gains (width floats widened, NaN lanes to +0), and
// widen / narrow of `conversionWidth` samples.

#include "EnhancerKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
struct StageMemory
{
    double input, stage1, stage2;
};

// A gain that is not a number counts as 0, as in sanitiseGain.
inline double sanitised (float gain) noexcept
{
    const double g = gain;
    return g == g ? g : 0.0;
}

// out[i] = (in[i - 1] + in[i]) * 0.5 for i in [from, n): one two-point average stage, the earlier
// value first as in the scalar code. in[-1] must be readable.
template <typename V>
inline void averagePairs (const double* in, double* out, int from, int n) noexcept
{
    const V half = V::broadcast (0.5);
    int i = from;
    for (; i + V::width <= n; i += V::width)
        V::store (out + i, (V::load (in + i - 1) + V::load (in + i)) * half);
    for (; i < n; ++i)
        out[i] = (in[i - 1] + in[i]) * 0.5;
}

// Stage 1 and stage 2 of every sample of one channel, each a vector of independent averages.
// Index 0 holds the stored memory (the value before sample 0); sample i is at index i + 1.
template <typename V, int maxFrames>
struct ChannelStages
{
    static constexpr auto length = static_cast<std::size_t> (maxFrames) + 1;
    alignas (64) double stage1[length];
    alignas (64) double stage2[length];

    void compute (const double* x, int n, const StageMemory& m) noexcept
    {
        stage1[0] = m.stage1;
        stage2[0] = m.stage2;
        stage1[1] = (m.input + x[0]) * 0.5;
        averagePairs<V> (x, stage1 + 1, 1, n);
        averagePairs<V> (stage1 + 1, stage2 + 1, 0, n);
    }

    StageMemory after (const double* x, int n) const noexcept { return { x[n - 1], stage1[n], stage2[n] }; }

    // enhanceSample's last steps on lanes [i, i + width): stage 3 from the stage-2 values, the bands
    // and the weighted sum, in the scalar code's order.
    V enhanced (const double* x, int i, V g1, V g2, V g3) const noexcept
    {
        const V half = V::broadcast (0.5);
        const V four = V::broadcast (4.0);
        const V in = V::load (x + i);
        const V a1 = V::load (stage1 + i + 1);
        const V a2 = V::load (stage2 + i + 1);
        const V a3 = (V::load (stage2 + i) + a2) * half;

        const V band3 = in - a1;
        const V band2 = a1 - a2;
        const V band1 = a2 - a3;

        return ((in + (band3 * g3) * four) + (band2 * g2) * four) + (band1 * g1) * four;
    }

    double enhanced (const double* x, int i, double g1, double g2, double g3) const noexcept
    {
        const double a1 = stage1[i + 1];
        const double a2 = stage2[i + 1];
        const double a3 = (stage2[i] + a2) * 0.5;

        const double band3 = x[i] - a1;
        const double band2 = a1 - a2;
        const double band1 = a2 - a3;

        return ((x[i] + (band3 * g3) * 4.0) + (band2 * g2) * 4.0) + (band1 * g1) * 4.0;
    }
};

// Per-sample gains from the arrays, widened and sanitised a vector at a time.
struct GainArrays
{
    const EnhancerGainRun& run;

    template <typename V>
    void lanes (int i, V& g1, V& g2, V& g3) const noexcept
    {
        g1 = V::gains (run.phase1 + i);
        g2 = V::gains (run.phase2 + i);
        g3 = V::gains (run.phase3 + i);
    }

    void sample (int i, double& g1, double& g2, double& g3) const noexcept
    {
        g1 = sanitised (run.phase1[i]);
        g2 = sanitised (run.phase2[i]);
        g3 = sanitised (run.phase3[i]);
    }
};

// One set of gains for the whole run.
struct ConstantGains
{
    double g1, g2, g3;

    explicit ConstantGains (const EnhancerGainRun& run) noexcept :
        g1 (sanitised (run.phase1[0])), g2 (sanitised (run.phase2[0])), g3 (sanitised (run.phase3[0]))
    {
    }

    template <typename V>
    void lanes (int, V& l1, V& l2, V& l3) const noexcept
    {
        l1 = V::broadcast (g1);
        l2 = V::broadcast (g2);
        l3 = V::broadcast (g3);
    }

    void sample (int, double& s1, double& s2, double& s3) const noexcept
    {
        s1 = g1;
        s2 = g2;
        s3 = g3;
    }
};

// Up to maxFrames samples of one or two channels in place, starting `offset` samples into the
// gains. The stages go into working arrays first; the output then needs only x[i] of the input, so
// it can overwrite it in order. Both channels share each vector of gains.
template <typename V, int maxFrames, typename Gains>
inline void enhanceChunk (double* left, double* right, int n, StageMemory& l, StageMemory& r, const Gains& gains,
                          int offset) noexcept
{
    ChannelStages<V, maxFrames> leftStages, rightStages;
    leftStages.compute (left, n, l);
    l = leftStages.after (left, n);
    if (right != nullptr)
    {
        rightStages.compute (right, n, r);
        r = rightStages.after (right, n);
    }

    int i = 0;
    for (; i + V::width <= n; i += V::width)
    {
        V g1, g2, g3;
        gains.lanes (offset + i, g1, g2, g3);
        const V yLeft = leftStages.enhanced (left, i, g1, g2, g3);
        if (right != nullptr)
            V::store (right + i, rightStages.enhanced (right, i, g1, g2, g3));
        V::store (left + i, yLeft);
    }
    for (; i < n; ++i)
    {
        double g1, g2, g3;
        gains.sample (offset + i, g1, g2, g3);
        const double yLeft = leftStages.enhanced (left, i, g1, g2, g3);
        if (right != nullptr)
            right[i] = rightStages.enhanced (right, i, g1, g2, g3);
        left[i] = yLeft;
    }
}

template <typename V, typename Gains>
void enhanceInChunks (double* left, double* right, int n, EnhancerState& s, const Gains& gains) noexcept
{
    StageMemory l{ s.lastInputLeft, s.lastStage1Left, s.lastStage2Left };
    StageMemory r{ s.lastInputRight, s.lastStage1Right, s.lastStage2Right };

    constexpr int chunk = 256;
    for (int start = 0; start < n; start += chunk)
        enhanceChunk<V, chunk> (left + start, right != nullptr ? right + start : nullptr,
                                n - start < chunk ? n - start : chunk, l, r, gains, start);

    s.lastInputLeft = l.input;
    s.lastStage1Left = l.stage1;
    s.lastStage2Left = l.stage2;
    if (right == nullptr)
        return;

    s.lastInputRight = r.input;
    s.lastStage1Right = r.stage1;
    s.lastStage2Right = r.stage2;
}

// Whether all n gains have the same bits (a NaN equals itself); a loop the compiler vectorises.
inline bool holdsOneValue (const float* gains, int n) noexcept
{
    std::uint32_t first;
    std::memcpy (&first, gains, sizeof first);
    std::uint32_t differences = 0;
    for (int i = 1; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, gains + i, sizeof bits);
        differences |= bits ^ first;
    }
    return differences == 0;
}

// Gains that hold still through the group (the usual case) are broadcast instead of read per lane.
template <typename V>
void enhanceGroup (double* left, double* right, int n, EnhancerState& s, const EnhancerGainRun& run) noexcept
{
    if (n <= 0)
        return;
    if (holdsOneValue (run.phase1, n) && holdsOneValue (run.phase2, n) && holdsOneValue (run.phase3, n))
        enhanceInChunks<V> (left, right, n, s, ConstantGains (run));
    else
        enhanceInChunks<V> (left, right, n, s, GainArrays{ run });
}

template <typename V>
void widenSamples (const float* in, double* out, int n) noexcept
{
    int i = 0;
    for (; i + V::conversionWidth <= n; i += V::conversionWidth)
        V::widen (in + i, out + i);
    for (; i < n; ++i)
        out[i] = static_cast<double> (in[i]);
}

template <typename V>
void narrowSamples (const double* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + V::conversionWidth <= n; i += V::conversionWidth)
        V::narrow (in + i, out + i);
    for (; i < n; ++i)
        out[i] = static_cast<float> (in[i]);
}

template <typename V>
constexpr EnhancerKernels kernelsOn (SimdLevel level, const char* name)
{
    return { level, name, &enhanceGroup<V>, &widenSamples<V>, &narrowSamples<V> };
}
} // namespace

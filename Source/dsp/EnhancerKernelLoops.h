#pragma once

// The loops behind EnhancerKernels, written once over a vector type `V` of doubles. Only the
// per-instruction-set sources include this, each with its own `V`; everything here has internal
// linkage, so no function compiled for a wider instruction set can stand in for another at link time
// (which is also why the scalar steps below do not call DSP.h's inline functions).
//
// V provides: width, load, store, storeNarrowed (width lanes rounded to float), broadcast,
// previousLanes, withFirstLane, + - *, gains (width floats widened, NaN lanes to +0), and widen of
// `conversionWidth` samples.

#include "EnhancerKernels.h"

#include <cmath>
#include <cstddef>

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
    return std::isnan (g) ? 0.0 : g;
}

// enhanceSample's last steps: the bands from the three stage values, and the weighted sum.
inline double bandsAndSum (double x, double a1, double a2, double a3, double g1, double g2, double g3) noexcept
{
    const double band3 = x - a1;
    const double band2 = a1 - a2;
    const double band1 = a2 - a3;

    return ((x + (band3 * g3) * 4.0) + (band2 * g2) * 4.0) + (band1 * g1) * 4.0;
}

// enhanceSample, step for step.
inline double enhanceOne (double x, double g1, double g2, double g3, StageMemory& m) noexcept
{
    const double a1 = (m.input + x) * 0.5;
    m.input = x;
    const double a2 = (m.stage1 + a1) * 0.5;
    m.stage1 = a1;
    const double a3 = (m.stage2 + a2) * 0.5;
    m.stage2 = a2;
    return bandsAndSum (x, a1, a2, a3, g1, g2, g3);
}

// The same from the stage-1 values at n and n - 1 and the stage-2 value at n - 1.
inline double enhancedFromStage1 (double x, double a1, double a1Before, double a2Before, double g1, double g2,
                                  double g3) noexcept
{
    const double a2 = (a1Before + a1) * 0.5;
    const double a3 = (a2Before + a2) * 0.5;
    return bandsAndSum (x, a1, a2, a3, g1, g2, g3);
}

template <typename V>
inline void put (double* out, V y) noexcept
{
    V::store (out, y);
}

template <typename V>
inline void put (float* out, V y) noexcept
{
    V::storeNarrowed (out, y);
}

// Per-sample gains from the arrays, widened and sanitised a vector at a time.
struct GainArrays
{
    const float* phase1;
    const float* phase2;
    const float* phase3;

    explicit GainArrays (const EnhancerGainRun& run) noexcept :
        phase1 (run.phase1), phase2 (run.phase2), phase3 (run.phase3)
    {
    }

    template <typename V>
    void lanes (int i, V& g1, V& g2, V& g3) const noexcept
    {
        g1 = V::gains (phase1 + i);
        g2 = V::gains (phase2 + i);
        g3 = V::gains (phase3 + i);
    }

    void sample (int i, double& g1, double& g2, double& g3) const noexcept
    {
        g1 = sanitised (phase1[i]);
        g2 = sanitised (phase2[i]);
        g3 = sanitised (phase3[i]);
    }
};

// One set of gains for the whole run.
struct SteadyGains
{
    double g1, g2, g3;

    explicit SteadyGains (const EnhancerGainRun& run) noexcept :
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

// The bands and the weighted sum of the vector of samples at `at`, from its three stage values.
template <typename V, typename Gains>
inline V enhancedVector (V in, V a1, V a2, V a3, const Gains& gains, int at, V four) noexcept
{
    V g1, g2, g3;
    gains.template lanes<V> (at, g1, g2, g3);

    const V band3 = in - a1;
    const V band2 = a1 - a2;
    const V band1 = a2 - a3;

    return ((in + (band3 * g3) * four) + (band2 * g2) * four) + (band1 * g1) * four;
}

// Stage 1 of one chunk of one channel, and from it the output: x into y, which may be x itself.
//
// Stage 1 is a vector of independent two-point averages of the inputs, so it is computed for the
// whole chunk first, into a small array. Each output vector then loads its stage-1 values at n,
// n - 1 and n - 2 from there and rebuilds stage 2 at n and n - 1 (the very first stage-2 value before
// the block is the memory's), stage 3, the bands and the sum, in the scalar code's order. Computing
// stage 2 twice costs less than the passes that would keep it.
template <typename V, int maxFrames>
struct ChannelChunk
{
    // stage1[i + origin] is sample i's, so that whole vectors of it start on a 64-byte boundary; the
    // memory's is just before sample 0's, and the one before that only keeps the first vector's unused
    // lane defined.
    static constexpr int origin = 8;
    alignas (64) double stage1[static_cast<std::size_t> (origin + maxFrames)];

    // The gains by value: a local copy stays in registers, where the compiler would read them again
    // after every store to y.
    template <typename Out, typename Gains>
    void process (const double* x, Out* y, int n, StageMemory& m, const Gains gains, int gainOffset) noexcept
    {
        const V half = V::broadcast (0.5);
        const V four = V::broadcast (4.0);
        double* const a1At = stage1 + origin;

        a1At[-2] = m.stage1;
        a1At[-1] = m.stage1;

        // Each vector's earlier inputs are the last one's shifted in lane by lane (the first's start
        // with the memory's): a shift costs less here than a load that straddles two cache lines.
        int i = 0;
        V before = V::broadcast (m.input);
        // Unrolled, so that the loop's own count and branch weigh less beside so little work.
#pragma GCC unroll 4
        for (; i + V::width <= n; i += V::width)
        {
            const V in = V::load (x + i);
            V::store (a1At + i, (V::previousLanes (before, in) + in) * half);
            before = in;
        }
        for (; i < n; ++i)
            a1At[i] = ((i == 0 ? m.input : x[i - 1]) + x[i]) * 0.5;

        // Taken before the output may overwrite the input.
        const StageMemory after{ x[n - 1], a1At[n - 1], (a1At[n - 2] + a1At[n - 1]) * 0.5 };

        i = 0;
        if (n >= V::width)
        {
            // One vector ahead: the next vector's stages are under way while this one's sum is
            // formed and stored, which keeps more of the work in flight than one vector at a time.
            // Plain locals rather than a struct, which the compiler would keep on the stack.
            V in, a1, a2, a3;
            stagesAt (x, a1At, 0, half, V::withFirstLane (a2BeforeAt (a1At, 0, half), m.stage2), in, a1, a2, a3);
            // Unrolled by two: 3 to 14 % faster, depending on the level, on the development machine.
#pragma GCC unroll 2
            for (; i + 2 * V::width <= n; i += V::width)
            {
                V nextIn, nextA1, nextA2, nextA3;
                stagesAt (x, a1At, i + V::width, half, a2BeforeAt (a1At, i + V::width, half), nextIn, nextA1, nextA2,
                          nextA3);
                put (y + i, enhancedVector (in, a1, a2, a3, gains, gainOffset + i, four));
                in = nextIn;
                a1 = nextA1;
                a2 = nextA2;
                a3 = nextA3;
            }
            put (y + i, enhancedVector (in, a1, a2, a3, gains, gainOffset + i, four));
            i += V::width;
        }
        for (; i < n; ++i)
        {
            double g1, g2, g3;
            gains.sample (gainOffset + i, g1, g2, g3);
            const double a2Before = i == 0 ? m.stage2 : (a1At[i - 2] + a1At[i - 1]) * 0.5;
            y[i] = static_cast<Out> (enhancedFromStage1 (x[i], a1At[i], a1At[i - 1], a2Before, g1, g2, g3));
        }

        m = after;
    }

private:
    // Stage 2 at n - 1 for the vector at `at`.
    static V a2BeforeAt (const double* a1At, int at, V half) noexcept
    {
        return (V::load (a1At + at - 2) + V::load (a1At + at - 1)) * half;
    }

    // The input and the three stage values of the vector at `at`.
    static void stagesAt (const double* x, const double* a1At, int at, V half, V a2Before, V& in, V& a1, V& a2,
                          V& a3) noexcept
    {
        in = V::load (x + at);
        a1 = V::load (a1At + at);
        a2 = (V::load (a1At + at - 1) + a1) * half;
        a3 = (a2Before + a2) * half;
    }
};

// n samples of one channel from x into y, which may be x itself; m is the memory before the first
// sample and becomes the memory after the last. A block of a few samples costs less one by one than
// setting up a chunk.
template <typename V, typename Out, typename Gains>
void enhanceChannel (const double* x, Out* y, int n, StageMemory& m, const Gains& gains) noexcept
{
    if (n < 2 * V::width)
    {
        // A local copy, which the stores to y cannot alias.
        StageMemory memory = m;
        for (int i = 0; i < n; ++i)
        {
            double g1, g2, g3;
            gains.sample (i, g1, g2, g3);
            y[i] = static_cast<Out> (enhanceOne (x[i], g1, g2, g3, memory));
        }
        m = memory;
        return;
    }

    constexpr int chunk = 512;
    ChannelChunk<V, chunk> work;
    for (int start = 0; start < n; start += chunk)
        work.process (x + start, y + start, n - start < chunk ? n - start : chunk, m, gains, start);
}

template <typename V, typename Out, typename Gains>
void enhanceChannels (const double* inLeft, const double* inRight, Out* outLeft, Out* outRight, int n, EnhancerState& s,
                      const Gains& gains) noexcept
{
    StageMemory left{ s.lastInputLeft, s.lastStage1Left, s.lastStage2Left };
    enhanceChannel<V> (inLeft, outLeft, n, left, gains);
    s.lastInputLeft = left.input;
    s.lastStage1Left = left.stage1;
    s.lastStage2Left = left.stage2;
    if (inRight == nullptr)
        return;

    StageMemory right{ s.lastInputRight, s.lastStage1Right, s.lastStage2Right };
    enhanceChannel<V> (inRight, outRight, n, right, gains);
    s.lastInputRight = right.input;
    s.lastStage1Right = right.stage1;
    s.lastStage2Right = right.stage2;
}

template <typename V, typename Out>
void enhanceRun (const double* inLeft, const double* inRight, Out* outLeft, Out* outRight, int n, EnhancerState& s,
                 const EnhancerGainRun& run) noexcept
{
    if (n <= 0)
        return;
    if (run.steady)
        enhanceChannels<V> (inLeft, inRight, outLeft, outRight, n, s, SteadyGains (run));
    else
        enhanceChannels<V> (inLeft, inRight, outLeft, outRight, n, s, GainArrays (run));
}

template <typename V>
void enhanceInPlace (double* left, double* right, int n, EnhancerState& s, const EnhancerGainRun& run) noexcept
{
    enhanceRun<V> (left, right, left, right, n, s, run);
}

template <typename V>
void enhanceNarrowing (const double* inLeft, const double* inRight, float* outLeft, float* outRight, int n,
                       EnhancerState& s, const EnhancerGainRun& run) noexcept
{
    enhanceRun<V> (inLeft, inRight, outLeft, outRight, n, s, run);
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
constexpr EnhancerKernels kernelsOn (SimdLevel level, const char* name)
{
    return { level, name, &enhanceInPlace<V>, &enhanceNarrowing<V>, &widenSamples<V> };
}
} // namespace

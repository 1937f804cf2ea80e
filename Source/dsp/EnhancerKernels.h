#pragma once

#include "DSP.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// The gains of a run of samples, as the parameters hold them: one entry per sample, or, when `steady`,
// the first entry for every sample. The kernels widen them and count a gain that is not a number as
// 0, as sanitiseGain does.
struct EnhancerGainRun
{
    const float* phase1;
    const float* phase2;
    const float* phase3;
    bool steady;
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

    // Processes n samples in place with the run's gains; `right` is null for mono (its memory is
    // then neither read nor written).
    void (*enhance) (double* left, double* right, int n, EnhancerState& state, const EnhancerGainRun& gains) noexcept;

    // The same, from 64-bit inputs into 32-bit outputs, each rounded as a scalar cast rounds it.
    void (*enhanceNarrowing) (const double* inLeft, const double* inRight, float* outLeft, float* outRight, int n,
                              EnhancerState& state, const EnhancerGainRun& gains) noexcept;

    // The 32-bit entry's conversion into its working space.
    void (*widen) (const float* in, double* out, int n) noexcept;
};

bool cpuSupports (SimdLevel level) noexcept;

// Every level this CPU supports, baseline first.
std::vector<SimdLevel> supportedSimdLevels();

// The kernels of one level; only call them where `cpuSupports (level)`.
const EnhancerKernels& enhancerKernelsFor (SimdLevel level) noexcept;

// The widest level this CPU supports, chosen on first use.
const EnhancerKernels& bestEnhancerKernels() noexcept;

// A gain as bits, so that a NaN compares equal to itself.
inline std::uint32_t gainBits (float gain) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &gain, sizeof bits);
    return bits;
}

// A set of gains as bits.
struct EnhancerGainBits
{
    std::uint32_t phase1, phase2, phase3;

    explicit EnhancerGainBits (const EnhancerGainValues& g) noexcept :
        phase1 (gainBits (g.phase1)), phase2 (gainBits (g.phase2)), phase3 (gainBits (g.phase3))
    {
    }

    EnhancerGainValues values() const noexcept
    {
        EnhancerGainValues g;
        std::memcpy (&g.phase1, &phase1, sizeof phase1);
        std::memcpy (&g.phase2, &phase2, sizeof phase2);
        std::memcpy (&g.phase3, &phase3, sizeof phase3);
        return g;
    }
};

// The gains come from a gain source: an object whose phase1(), phase2() and phase3() each read that
// gain as its parameter holds it (a float; the kernels count a NaN as 0). For every sample each is
// called once, in that order, before the sample is computed.
template <typename GainSource>
inline EnhancerGainValues readAllGains (GainSource& source) noexcept
{
    return { source.phase1(), source.phase2(), source.phase3() }; // in this order, as braces guarantee
}

// A source whose reads do not change it is read through a local copy: its pointers then stay in
// registers, where through a reference every atomic read would make the compiler load them again.
template <typename Source, typename = void>
struct ReadsWithoutChanging : std::false_type
{
};

template <typename Source>
struct ReadsWithoutChanging<Source, std::void_t<decltype (std::declval<const Source&>().phase1()),
                                                decltype (std::declval<const Source&>().phase2()),
                                                decltype (std::declval<const Source&>().phase3())>> : std::true_type
{
};

template <typename GainSource, typename Source = std::remove_cv_t<std::remove_reference_t<GainSource>>>
using LocalGainReader =
    std::conditional_t<std::is_trivially_copyable_v<Source> && std::is_copy_constructible_v<Source> &&
                           ReadsWithoutChanging<Source>::value,
                       const Source, GainSource&>;

// Reads one sample's gains into `read`, each compared with `steady` as soon as it is read; one that
// differs ends the sample early, after the rest of its gains are read. True if one differed.
//
// A load, a compare and a branch per gain: that runs at the same speed wherever the compiler puts the
// loop, where comparing the three together ran up to 40 % slower when the loop straddled a 64-byte
// line in some places, which it did in some of the binaries. A change is marked unlikely so that the
// steady path is laid out straight, with no branch taken until the loop's own.
template <typename GainSource>
[[gnu::always_inline]] inline bool readGainsDiffer (GainSource& readGains, const EnhancerGainBits& steady,
                                                    EnhancerGainBits& read) noexcept
{
    read.phase1 = gainBits (readGains.phase1());
    if (__builtin_expect (read.phase1 != steady.phase1, 0))
    {
        read.phase2 = gainBits (readGains.phase2());
        read.phase3 = gainBits (readGains.phase3());
        return true;
    }
    read.phase2 = gainBits (readGains.phase2());
    if (__builtin_expect (read.phase2 != steady.phase2, 0))
    {
        read.phase3 = gainBits (readGains.phase3());
        return true;
    }
    read.phase3 = gainBits (readGains.phase3());
    return __builtin_expect (read.phase3 != steady.phase3, 0);
}

// Reads the gains of up to `count` samples, one after another, while they hold the bits of `steady`.
// Returns how many samples were left unread, counting the one that differed, whose gains are then in
// `next`.
//
// Eight samples to a pass of the loop: its own count and branch then come once per eight samples
// instead of once beside every sample's three. That made the scan about 30 % faster, alike at each
// of the 16 places in the code that were tried.
template <typename GainSource>
[[gnu::always_inline]] inline int unreadAfterSteadyGains (GainSource& readGains, const EnhancerGainBits& steady,
                                                          int count, EnhancerGainBits& next) noexcept
{
    constexpr int samplesPerPass = 8;
    for (; count >= samplesPerPass; count -= samplesPerPass)
    {
#pragma GCC unroll 8
        for (int i = 0; i < samplesPerPass; ++i)
            if (readGainsDiffer (readGains, steady, next))
                return count - i;
    }
    for (; count > 0; --count)
        if (readGainsDiffer (readGains, steady, next))
            break;
    return count;
}

// Reads each of n samples' gains once, in order, and hands the block on in runs:
// `process (start, length, run)`. Gains that hold still (the usual case) make one steady run however
// long it is; where they change, groups of up to 256 samples carry their gains per sample. Every
// gain of a run is read before the run is processed, so a gain change still takes effect at the
// next sample read after it.
//
// The reads are a large part of the cost of a block, so this is inlined where it is used.
template <typename GainSource, typename Process>
[[gnu::always_inline]] inline void forEachGainRun (int n, GainSource&& source, Process&& process) noexcept
{
    LocalGainReader<GainSource> readGains = source;

    constexpr int groupFrames = 256;
    int start = 0;
    while (start < n)
    {
        const EnhancerGainValues steady = readAllGains (readGains);
        const EnhancerGainBits steadyBits (steady);

        EnhancerGainBits nextBits = steadyBits;
        const int unread = unreadAfterSteadyGains (readGains, steadyBits, n - start - 1, nextBits);
        const int end = n - unread;
        const bool changed = end < n;
        process (start, end - start, EnhancerGainRun{ &steady.phase1, &steady.phase2, &steady.phase3, true });
        if (! changed)
            return;

        // A group with gains per sample; `nextBits` holds its first sample's.
        start = end;
        const int length = n - start < groupFrames ? n - start : groupFrames;
        alignas (64) float changing[3][groupFrames];
        for (int i = 0; i < length; ++i)
        {
            const EnhancerGainValues g = i == 0 ? nextBits.values() : readAllGains (readGains);
            changing[0][i] = g.phase1;
            changing[1][i] = g.phase2;
            changing[2][i] = g.phase3;
        }
        process (start, length, EnhancerGainRun{ changing[0], changing[1], changing[2], false });
        start += length;
    }
}

// The block loops around the kernel calls. Not inlined into the callers, whose small-block path then
// needs none of their working space.
template <typename GainSource>
[[gnu::noinline]] void enhanceInRuns (const EnhancerKernels& kernels, double* left, double* right, int n,
                                      EnhancerState& s, GainSource& readGains) noexcept
{
    forEachGainRun (n, readGains,
                    [&] (int start, int length, const EnhancerGainRun& run)
                    { kernels.enhance (left + start, right != nullptr ? right + start : nullptr, length, s, run); });
}

template <typename GainSource>
[[gnu::noinline]] void enhanceNarrowingInRuns (const EnhancerKernels& kernels, const double* inLeft,
                                               const double* inRight, float* outLeft, float* outRight, int n,
                                               EnhancerState& s, GainSource& readGains) noexcept
{
    const bool stereo = inRight != nullptr;
    forEachGainRun (n, readGains,
                    [&] (int start, int length, const EnhancerGainRun& run)
                    {
                        kernels.enhanceNarrowing (inLeft + start, stereo ? inRight + start : nullptr, outLeft + start,
                                                  stereo ? outRight + start : nullptr, length, s, run);
                    });
}

// A gain source that always reads the same gains.
struct FixedGains
{
    EnhancerGainValues gains;

    float phase1() const noexcept { return gains.phase1; }
    float phase2() const noexcept { return gains.phase2; }
    float phase3() const noexcept { return gains.phase3; }
};

// Below this many samples a block costs less through the scalar kernel, inline, than through a call
// into the vector kernels.
constexpr int smallestVectorBlock = 16;

// The scalar kernel's gain source (sanitised gains, all three per call) over a gain source.
template <typename GainSource>
inline auto sanitisedGainsFrom (GainSource& readGains) noexcept
{
    return [&readGains]
    {
        const EnhancerGainValues g = readAllGains (readGains);
        return EnhancerGains{ sanitiseGain (g.phase1), sanitiseGain (g.phase2), sanitiseGain (g.phase3) };
    };
}

// enhanceBlock (DSP.h) on the given kernels, reading each sample's gains from the gain source
// `readGains` as described above.
template <typename GainSource>
inline void enhanceBlockWith (const EnhancerKernels& kernels, double* left, double* right, int n, EnhancerState& s,
                              GainSource&& readGains) noexcept
{
    if (n < smallestVectorBlock)
    {
        enhanceBlock (left, right, n, s, sanitisedGainsFrom (readGains));
        return;
    }

    enhanceInRuns (kernels, left, right, n, s, readGains);
}

inline void enhanceBlockWith (const EnhancerKernels& kernels, double* left, double* right, int n, EnhancerState& s,
                              EnhancerGainValues gains) noexcept
{
    enhanceBlockWith (kernels, left, right, n, s, FixedGains{ gains });
}

// The same from 64-bit inputs into 32-bit outputs (`inRight` and `outRight` both null for mono).
template <typename GainSource>
inline void enhanceNarrowingWith (const EnhancerKernels& kernels, const double* inLeft, const double* inRight,
                                  float* outLeft, float* outRight, int n, EnhancerState& s,
                                  GainSource&& readGains) noexcept
{
    const bool stereo = inRight != nullptr;
    if (n < smallestVectorBlock)
    {
        double left[smallestVectorBlock], right[smallestVectorBlock];
        std::copy_n (inLeft, n, left);
        if (stereo)
            std::copy_n (inRight, n, right);
        enhanceBlock (left, stereo ? right : nullptr, n, s, sanitisedGainsFrom (readGains));
        for (int i = 0; i < n; ++i)
        {
            outLeft[i] = static_cast<float> (left[i]);
            if (stereo)
                outRight[i] = static_cast<float> (right[i]);
        }
        return;
    }

    enhanceNarrowingInRuns (kernels, inLeft, inRight, outLeft, outRight, n, s, readGains);
}

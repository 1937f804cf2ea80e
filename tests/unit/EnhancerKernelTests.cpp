// The vectorised enhancer against the scalar kernel in DSP.h, bit for bit, at every instruction-set
// level this CPU has: every small block size and some large ones, mono and stereo, unaligned
// buffers, gains that change at every sample, and the inputs that tell operation orders apart
// (infinities, subnormals, overflow, NaN). Then the processor's two entries,
// which run the widest level, against the same reference.

#include "dsp/EnhancerKernels.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace glimmerbox_test;

namespace
{
// Bit for bit, except that any NaN equals any NaN: which payload an operation on two NaNs keeps
// depends on the order the compiler put the operands in (it may swap them, addition being
// commutative), and a NaN sounds the same whatever it carries.
template <typename Sample>
bool sameSample (Sample a, Sample b)
{
    return (std::isnan (a) && std::isnan (b)) || bitsOf (a) == bitsOf (b);
}

template <typename Sample>
int firstMismatch (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameSample (a[i], b[i]))
            return static_cast<int> (i);
    return -1;
}

bool sameMemory (const EnhancerState& a, const EnhancerState& b)
{
    return sameSample (a.lastInputLeft, b.lastInputLeft) && sameSample (a.lastStage1Left, b.lastStage1Left) &&
           sameSample (a.lastStage2Left, b.lastStage2Left) && sameSample (a.lastInputRight, b.lastInputRight) &&
           sameSample (a.lastStage1Right, b.lastStage1Right) && sameSample (a.lastStage2Right, b.lastStage2Right);
}

// Audio with, now and then, a value that makes a reordered or fused operation show: NaN,
// infinities, subnormals (and results that round to them), huge values, signed zeros.
std::vector<double> trickySignal (std::mt19937& rng, int n)
{
    const double specials[] = { std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(),
                                -3.0e-310,
                                std::numeric_limits<double>::min() * 0.75,
                                1.0e308,
                                -1.7e308,
                                -0.0,
                                0.1 + 1.0e-17 };
    std::uniform_real_distribution<double> audio (-1.0, 1.0);
    std::uniform_int_distribution<int> pick (0, 29);

    std::vector<double> x ((size_t)n);
    for (auto& v : x)
    {
        const int k = pick (rng);
        v = k < (int)std::size (specials) ? specials[k] : audio (rng);
    }
    return x;
}

// Gains as the parameters' atomics might deliver them to the vector kernels, from a table of NaN
// (counts as 0), subnormal, outside 0..1 and ordinary values: a new set every `hold` samples,
// starting at table entry `start`. With `onlyGain` (0 to 2) only that gain changes and the other two
// hold their first values. A gain source: it counts the samples read, and notes any read out of the
// order phase1, phase2, phase3.
class ChangingGains
{
public:
    ChangingGains (std::size_t holdSamples, std::size_t startEntry, int onlyGain = -1) :
        hold (holdSamples), start (startEntry), only (onlyGain)
    {
    }

    float phase1() { return next (0); }
    float phase2() { return next (1); }
    float phase3() { return next (2); }

    EnhancerGainValues all() { return readAllGains (*this); }

    // Whether the reads so far made whole samples, each in order.
    bool readInOrder() const { return inOrder && nextGain == 0; }

    std::size_t reads = 0;

private:
    std::size_t hold, start;
    int only;
    float next (int gain)
    {
        static const float values[] = {
            0.3f,   0.5f,   0.7f, 1.0f,   0.0f,    std::numeric_limits<float>::quiet_NaN(), 1.0e-40f,
            0.001f, 0.999f, 2.5f, -0.25f, 3.0e30f, -std::numeric_limits<float>::quiet_NaN()
        };
        constexpr auto count = std::size (values);
        inOrder = inOrder && gain == nextGain;
        nextGain = (gain + 1) % 3;

        const auto m = (only < 0 || gain == only ? reads / hold : 0) + start;
        if (gain == 2)
            ++reads;
        const std::size_t entry[] = { m % count, (m * 5 + 3) % count, (m * 7 + 1) % count };
        return values[entry[gain]];
    }

    int nextGain = 0;
    bool inOrder = true;
};

// The same sequence for the scalar kernel, sanitised as the processor did before the vector kernels.
struct SanitisedGains
{
    explicit SanitisedGains (ChangingGains source) : raw (source) {}

    EnhancerGains operator()()
    {
        const auto g = raw.all();
        return { sanitiseGain (g.phase1), sanitiseGain (g.phase2), sanitiseGain (g.phase3) };
    }

    ChangingGains raw;
};

// A copyable handle on a gain source, as the processor passes its parameters.
struct GainHandle
{
    ChangingGains* source;

    float phase1() const { return source->phase1(); }
    float phase2() const { return source->phase2(); }
    float phase3() const { return source->phase3(); }
};

std::string levelName (SimdLevel level) { return enhancerKernelsFor (level).name; }

class AtEveryLevel : public ::testing::TestWithParam<SimdLevel>
{
protected:
    void SetUp() override
    {
        if (! cpuSupports (GetParam()))
            GTEST_SKIP() << "this CPU lacks " << levelName (GetParam()) << ": its kernels are not tested here";
    }

    const EnhancerKernels& kernels() const { return enhancerKernelsFor (GetParam()); }
};

struct LevelName
{
    std::string operator() (const ::testing::TestParamInfo<SimdLevel>& info) const
    {
        std::string name = levelName (info.param);
        name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
        return name;
    }
};

// How the vector kernels are driven: in place in 64 bits, or from 64-bit inputs into 32-bit outputs
// (the 32-bit entry); the gains through the source itself, or through a copied handle on it (as the
// processor passes its parameters).
enum class Entry
{
    inPlace,
    narrowing
};

enum class Source
{
    direct,
    copiedHandle
};

template <typename GainSource>
void runVectorEntry (const EnhancerKernels& kernels, Entry entry, std::vector<double> (&input)[2],
                     std::vector<float> (&narrowed)[2], int numChannels, int offset, int n, EnhancerState& state,
                     GainSource&& gains)
{
    double* left = input[0].data() + offset;
    double* right = numChannels == 2 ? input[1].data() + offset : nullptr;
    if (entry == Entry::inPlace)
    {
        enhanceBlockWith (kernels, left, right, n, state, gains);
        return;
    }
    for (int ch = 0; ch < numChannels; ++ch)
        narrowed[ch].assign (input[ch].size(), -1.0f);
    enhanceNarrowingWith (kernels, left, right, narrowed[0].data() + offset,
                          numChannels == 2 ? narrowed[1].data() + offset : nullptr, n, state, gains);
}

// Runs blocks of the given sizes through the scalar kernel and one vector entry from one memory
// state, each at `offset` samples into its buffer; returns a description of the first difference,
// or an empty string.
std::string compareWithScalar (const EnhancerKernels& kernels, Entry entry, Source source, const ChangingGains& gains,
                               int numChannels, int offset, std::initializer_list<int> sizes, std::mt19937& rng)
{
    EnhancerState scalarState, vectorState;
    SanitisedGains scalarGains (gains);
    ChangingGains vectorGains (gains);

    for (const int n : sizes)
    {
        std::vector<double> scalar[2], vector[2];
        std::vector<float> narrowed[2];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = trickySignal (rng, n);
            scalar[ch] = x;
            vector[ch].assign ((size_t)offset, 0.0);
            vector[ch].insert (vector[ch].end(), x.begin(), x.end());
        }
        double* right = numChannels == 2 ? scalar[1].data() : nullptr;
        enhanceBlock (scalar[0].data(), right, n, scalarState, scalarGains);

        const std::vector<double> inputs[2] = { vector[0], vector[1] };
        if (source == Source::direct)
            runVectorEntry (kernels, entry, vector, narrowed, numChannels, offset, n, vectorState, vectorGains);
        else
            runVectorEntry (kernels, entry, vector, narrowed, numChannels, offset, n, vectorState,
                            GainHandle{ &vectorGains });

        std::ostringstream where;
        where << "block of " << n << ": ";
        if (vectorGains.reads != scalarGains.raw.reads)
            return where.str() + "read the gains " + std::to_string (vectorGains.reads) + " times, not " +
                   std::to_string (scalarGains.raw.reads);
        if (! vectorGains.readInOrder())
            return where.str() + "read the gains out of order or left a sample's gains part read";

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t)(offset + i);
                const double expected = scalar[ch][(size_t)i];
                const bool same = entry == Entry::inPlace
                                      ? sameSample (vector[ch][at], expected)
                                      : sameSample (narrowed[ch][at], static_cast<float> (expected));
                if (! same)
                {
                    where << "channel " << ch << ", sample " << i << ": "
                          << (entry == Entry::inPlace ? vector[ch][at] : narrowed[ch][at]) << " instead of " << expected
                          << std::hex << " (bits " << bitsOf (vector[ch][at]) << " / " << bitsOf (expected) << ")";
                    return where.str();
                }
            }

        if (entry == Entry::narrowing)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (std::memcmp (vector[ch].data(), inputs[ch].data(), vector[ch].size() * sizeof (double)) != 0)
                    return where.str() + "changed its input";
                for (int i = 0; i < offset; ++i)
                    if (! std::equal_to<float>() (narrowed[ch][(size_t)i], -1.0f))
                        return where.str() + "wrote before the output";
            }

        if (! sameMemory (vectorState, scalarState))
            return where.str() + "memory differs: " + ::testing::PrintToString (vectorState) + " instead of " +
                   ::testing::PrintToString (scalarState);
    }
    return {};
}
} // namespace

//==============================================================================
TEST_P (AtEveryLevel, MatchesTheScalarKernelBitForBit)
{
    struct GainPattern
    {
        const char* name;
        ChangingGains gains;
    };
    const GainPattern patterns[] = { { "gains changing at every sample", ChangingGains (1, 0) },
                                     { "gains changing every 2 samples", ChangingGains (2, 0) },
                                     { "gains changing every 37 samples", ChangingGains (37, 0) },
                                     { "gains changing every 300 samples", ChangingGains (300, 0) },
                                     { "phase2 alone changing every 11 samples", ChangingGains (11, 0, 1) },
                                     { "phase3 alone changing every 13 samples", ChangingGains (13, 0, 2) },
                                     { "constant gains", ChangingGains (std::size_t{ 1 } << 40, 0) },
                                     { "constant gains, one of them NaN", ChangingGains (std::size_t{ 1 } << 40, 5) } };
    struct Way
    {
        const char* name;
        Entry entry;
        Source source;
    };
    const Way ways[] = { { "in place", Entry::inPlace, Source::direct },
                         { "in place, gains through a copied handle", Entry::inPlace, Source::copiedHandle },
                         { "narrowing to 32 bits", Entry::narrowing, Source::direct },
                         { "narrowing, gains through a copied handle", Entry::narrowing, Source::copiedHandle } };
    std::mt19937 rng (2024);

    for (const auto& way : ways)
        for (const auto& pattern : patterns)
            for (const int numChannels : { 1, 2 })
                for (const int offset : { 0, 1, 3 })
                {
                    SCOPED_TRACE (::testing::Message() << way.name << ", " << pattern.name << ", " << numChannels
                                                       << " channel(s), " << offset << " samples in");

                    // Every small size twice in a row (the second block starts from the first one's
                    // memory), then sizes around the gain groups, the working chunks and the vector
                    // widths.
                    for (int n = 1; n <= 70; ++n)
                        EXPECT_EQ (compareWithScalar (kernels(), way.entry, way.source, pattern.gains, numChannels,
                                                      offset, { n, n }, rng),
                                   "");

                    EXPECT_EQ (compareWithScalar (
                                   kernels(), way.entry, way.source, pattern.gains, numChannels, offset,
                                   { 255, 256, 257, 3, 511, 512, 513, 2, 767, 1, 1024, 1031, 4096, 4099, 16384 }, rng),
                               "");
                }
}

TEST_P (AtEveryLevel, EmptyBlockLeavesMemoryAndGainsAlone)
{
    EnhancerState state{ 0.25, -0.5, 0.125, 1.0, 2.0, -3.0 };
    const auto before = state;
    ChangingGains gains (1, 0);
    double sample = 0.75;

    enhanceBlockWith (kernels(), &sample, &sample, 0, state, gains);

    EXPECT_TRUE (sameBits (state, before));
    EXPECT_EQ (gains.reads, 0u);
    EXPECT_TRUE (gains.readInOrder()) << "read part of a sample's gains";
    EXPECT_EQ (sample, 0.75);
}

// A NaN sample poisons its own output and the next three (while it is in the filter memory), across
// block ends, whichever part of the kernel computes them.
TEST_P (AtEveryLevel, NaNInputPoisonsExactlyFourSamples)
{
    constexpr int total = 600;
    const int blockSizes[] = { 5, 256, 7, 300, 32 };
    const EnhancerGainValues gains{ 0.3f, 0.5f, 0.7f };

    for (const int position : { 0, 1, 2, 3, 4, 10, 255, 258, 259, 262, 267, 400, 595 })
    {
        SCOPED_TRACE (::testing::Message() << "NaN at " << position);
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> audio (-1.0, 1.0);
        std::vector<double> clean (total);
        for (auto& v : clean)
            v = audio (rng);
        auto poisoned = clean;
        poisoned[(size_t)position] = std::numeric_limits<double>::quiet_NaN();

        EnhancerState cleanState, poisonedState;
        for (int start = 0, b = 0; start < total; start += blockSizes[b++ % 5])
        {
            const int n = std::min (blockSizes[b % 5], total - start);
            enhanceBlockWith (kernels(), clean.data() + start, nullptr, n, cleanState, gains);
            enhanceBlockWith (kernels(), poisoned.data() + start, nullptr, n, poisonedState, gains);
        }

        for (int i = 0; i < total; ++i)
        {
            if (i >= position && i <= position + 3)
                EXPECT_TRUE (std::isnan (poisoned[(size_t)i])) << "sample " << i;
            else
                EXPECT_EQ (bitsOf (poisoned[(size_t)i]), bitsOf (clean[(size_t)i])) << "sample " << i;
        }
    }
}

// The 32-bit entry's conversions: the scalar casts' results for NaN payloads, infinities,
// subnormals, values that round to infinity or to zero, at every length and alignment. Widening is its
// own kernel; narrowing is the enhancing kernel's last step, so it is driven with all gains 0, which
// hands every input but 0 to the rounding unchanged.
TEST_P (AtEveryLevel, ConversionsMatchTheScalarCasts)
{
    std::mt19937 rng (99);
    const double roundingCases[] = { 1.0e39,   -1.0e39,       3.4028235677973366e38,  1.0e-46,
                                     -7.0e-46, 1.0 + 0x1p-24, 1.0 + 0x1p-23 + 0x1p-24 };

    for (int n = 0; n <= 70; ++n)
        for (const int offset : { 0, 1, 3 })
        {
            SCOPED_TRACE (::testing::Message() << n << " samples, " << offset << " in");
            // Finite and far from overflowing, so that no neighbour turns a band into NaN: the
            // kernel tests above cover NaN and infinities on this path.
            auto wide = trickySignal (rng, n + offset);
            for (auto& v : wide)
                if (! std::isfinite (v) || std::abs (v) > 1.0e300)
                    v = 0.5;
            for (int i = offset; i < n + offset; i += 3)
                wide[(size_t)i] = roundingCases[(size_t)i % std::size (roundingCases)];

            std::vector<double> expected (wide.begin() + offset, wide.end());
            EnhancerState scalarState, vectorState;
            enhanceBlock (expected.data(), nullptr, n, scalarState, EnhancerGains{ 0.0, 0.0, 0.0 });

            std::vector<float> narrowed ((size_t)(n + offset), -1.0f);
            enhanceNarrowingWith (kernels(), wide.data() + offset, nullptr, narrowed.data() + offset, nullptr, n,
                                  vectorState, FixedGains{ { 0.0f, 0.0f, 0.0f } });

            std::vector<double> widened ((size_t)(n + offset), -1.0);
            kernels().widen (narrowed.data() + offset, widened.data() + offset, n);

            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t)(i + offset);
                if (! std::equal_to<double>() (wide[at], 0.0))
                {
                    ASSERT_EQ (bitsOf (expected[(size_t)i]), bitsOf (wide[at])) << "gains 0 changed sample " << i;
                }
                const auto expectedFloat = static_cast<float> (expected[(size_t)i]);
                ASSERT_TRUE (sameSample (narrowed[at], expectedFloat)) << "narrowing sample " << i;
                ASSERT_TRUE (sameSample (widened[at], static_cast<double> (narrowed[at]))) << "widening sample " << i;
            }
            for (int i = 0; i < offset; ++i)
            {
                ASSERT_EQ (narrowed[(size_t)i], -1.0f) << "narrowing wrote before the buffer";
                ASSERT_EQ (widened[(size_t)i], -1.0) << "widening wrote before the buffer";
            }
        }
}

INSTANTIATE_TEST_SUITE_P (EnhancerKernels, AtEveryLevel,
                          ::testing::Values (SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512), LevelName());

//==============================================================================
TEST (EnhancerKernels, TheProcessorRunsTheWidestLevelTheCpuHas)
{
    const auto levels = supportedSimdLevels();
    ASSERT_FALSE (levels.empty());
    EXPECT_EQ (levels.front(), SimdLevel::sse2);
    for (const auto level : levels)
        EXPECT_EQ (enhancerKernelsFor (level).level, level);

    EXPECT_EQ (bestEnhancerKernels().level, levels.back());
    EXPECT_EQ (cpuSupports (SimdLevel::avx512), __builtin_cpu_supports ("avx512f") != 0);
}

//==============================================================================
// Both processor entries against the scalar kernel: every small size, mono and stereo, blocks the
// host flags as cleared, and the memory carried from block to block.
struct EntryCase
{
    const char* name;
    int numChannels;
};

class ProcessorEntries : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P (ProcessorEntries, MatchTheScalarKernel)
{
    const int numChannels = GetParam().numChannels;
    GlimmerboxAudioProcessor p32, p64;
    for (auto* p : { &p32, &p64 })
    {
        if (numChannels == 1)
            p->setPlayConfigDetails (1, 1, 48000.0, 512);
        setGains (*p, 0.3f, 0.5f, 0.7f);
        p->prepareToPlay (48000.0, 512);
    }
    const auto gains = currentGains (p32);

    std::mt19937 rng (31);
    EnhancerState reference32, reference64;
    std::vector<int> sizes;
    for (int n = 1; n <= 70; ++n)
        sizes.push_back (n);
    sizes.insert (sizes.end(), { 255, 257, 512, 4095, 20000 });

    for (const int n : sizes)
    {
        SCOPED_TRACE (::testing::Message() << "block of " << n);
        Channels<double> wideInput;
        Channels<float> input;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            wideInput.push_back (trickySignal (rng, n));
            input.emplace_back();
            for (const auto v : wideInput.back())
                input.back().push_back (static_cast<float> (v));
        }

        auto block = input;
        process (p32, block);
        const auto expected = referenceRun (reference32, gains, input);

        auto wideBlock = wideInput;
        process (p64, wideBlock);
        const auto wideExpected = referenceRun (reference64, gains, wideInput);

        for (size_t ch = 0; ch < (size_t)numChannels; ++ch)
        {
            ASSERT_EQ (firstMismatch (block[ch], expected[ch]), -1) << "32-bit, channel " << ch;
            ASSERT_EQ (firstMismatch (wideBlock[ch], wideExpected[ch]), -1) << "64-bit, channel " << ch;
        }
        ASSERT_TRUE (sameMemory (p32.getEnhancerState(), reference32));
        ASSERT_TRUE (sameMemory (p64.getEnhancerState(), reference64));

        // Every fifth block the host hands over a cleared buffer holding leftovers: heard as silence.
        if (n % 5 == 0)
        {
            juce::AudioBuffer<float> cleared (numChannels, n);
            cleared.clear();
            for (int ch = 0; ch < numChannels; ++ch)
                std::fill_n (const_cast<float*> (cleared.getReadPointer (ch)), n, 0.5f);
            ASSERT_TRUE (cleared.hasBeenCleared());

            juce::MidiBuffer midi;
            p32.processBlock (cleared, midi);
            const auto silenceOut = referenceRun (
                reference32, gains, Channels<float> ((size_t)numChannels, std::vector<float> ((size_t)n, 0.0f)));
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameSample (cleared.getSample (ch, i), silenceOut[(size_t)ch][(size_t)i]))
                        << "cleared block, channel " << ch << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EnhancerKernels, ProcessorEntries,
                          ::testing::Values (EntryCase{ "Stereo", 2 }, EntryCase{ "Mono", 1 }), CaseName());

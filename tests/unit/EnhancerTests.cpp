// The enhancer as heard through the processor: known responses, the on/off switch, the filter
// memory across blocks and calls, and the 32-bit entry against the 64-bit kernel.

#include "TestHelpers.h"

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>

using namespace glimmerbox_test;

namespace
{
// Twelve samples cover each impulse response in the table below, which ends after four samples,
// plus trailing zeros that show nothing leaks out later.
constexpr int blockLength = 12;

// A unit impulse at sample 0, so the enhancer's output is its taps, read directly in the
// KnownResponses table.
std::vector<double> impulse()
{
    std::vector<double> x (blockLength, 0.0);
    x[0] = 1.0;
    return x;
}

// A unit step. Its response is the running sum of the taps and settles at 1, because the taps of T
// sum to 1 (unity at DC).
std::vector<double> constant() { return std::vector<double> (blockLength, 1.0); }

// +1, -1, … starting at +1: the Nyquist tone. There H is 0, so only the phase3 band acts, giving
// ±(1 + 4·phase3) once steady.
std::vector<double> alternating()
{
    std::vector<double> x (blockLength);
    for (int i = 0; i < blockLength; ++i)
        x[(size_t)i] = (i % 2 == 0) ? 1.0 : -1.0;
    return x;
}

// Both channels get the same signal converted to Sample, so every channel is checked against one
// expected list.
template <typename Sample>
Channels<Sample> stereoCopy (const std::vector<double>& x)
{
    return { std::vector<Sample> (x.begin(), x.end()), std::vector<Sample> (x.begin(), x.end()) };
}

// Random audio in [-1, 1] with an occasional large value, as 32-bit samples.
Channels<float> randomBlock (std::mt19937& rng, int numChannels, int numSamples)
{
    std::uniform_real_distribution<float> audio (-1.0f, 1.0f);
    // pick is drawn twice. A 1-in-100 draw decides whether a sample is large, and a second draw
    // mod 5 chooses which large value.
    std::uniform_int_distribution<int> pick (0, 99);
    // 3.4028235e38 is the largest finite float, so any gain above 1 can push these past what a
    // float holds.
    const float large[] = { 1.0e30f, -3.0e38f, 65536.0f, -1.0e6f, 3.4028235e38f };

    Channels<float> block ((size_t)numChannels, std::vector<float> ((size_t)numSamples));
    for (auto& channel : block)
        for (auto& sample : channel)
            sample = pick (rng) == 0 ? large[pick (rng) % 5] : audio (rng);
    return block;
}

// A processor with the given gains, enable on, prepared for 48 kHz / 512.
std::unique_ptr<GlimmerboxAudioProcessor> makeProcessor (float p1, float p2, float p3)
{
    auto p = std::make_unique<GlimmerboxAudioProcessor>();
    setGains (*p, p1, p2, p3);
    p->prepareToPlay (48000.0, 512);
    return p;
}

// ASSERT_TRUE here returns only from this helper, not from the calling test. MonoLayout therefore
// asserts the channel counts afterwards to stop on a refused layout.
void processAsMono (GlimmerboxAudioProcessor& p)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
}
} // namespace

//==============================================================================
struct ResponseCase
{
    const char* name;
    float phase1, phase2, phase3;
    // A function pointer, so each run builds its own fresh input vector.
    std::vector<double> (*input)();
    std::vector<double> expected;
};

class KnownResponses : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P (KnownResponses, BothEntriesGiveTheExactSamples)
{
    const auto& c = GetParam();
    // Guards the table: a row shorter than blockLength would make the loops below index past its
    // expected vector.
    ASSERT_EQ (c.expected.size(), (size_t)blockLength);

    {
        // Each entry gets a fresh processor, so both start from empty memory and neither one's
        // state reaches the other.
        auto p = makeProcessor (c.phase1, c.phase2, c.phase3);
        auto block = stereoCopy<double> (c.input());
        process (*p, block);
        for (const auto& channel : block)
            for (int i = 0; i < blockLength; ++i)
                EXPECT_EQ (channel[(size_t)i], c.expected[(size_t)i]) << "64-bit, sample " << i;
    }
    {
        auto p = makeProcessor (c.phase1, c.phase2, c.phase3);
        auto block = stereoCopy<float> (c.input());
        process (*p, block);
        for (const auto& channel : block)
            for (int i = 0; i < blockLength; ++i)
                EXPECT_EQ (channel[(size_t)i], (float)c.expected[(size_t)i]) << "32-bit, sample " << i;
    }
}

// Rows follow T(z) given above MatchesItsTransferFunction. phase3 alone is 1 + 4(1 − H) = 3 −
// 2z^-1. phase2 alone is 2 − z^-2. phase1 alone is 1.5 + 0.5z^-1 − 0.5z^-2 − 0.5z^-3. With all
// three, sample 0 is 1 + 2 + 1 + 0.5 = 4.5.
INSTANTIATE_TEST_SUITE_P (
    Enhancer, KnownResponses,
    ::testing::Values (
        ResponseCase{ "ImpulseHighBand", 0, 0, 1, impulse, { 3, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        ResponseCase{ "ImpulseMiddleBand", 0, 1, 0, impulse, { 2, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        ResponseCase{ "ImpulseLowBand", 1, 0, 0, impulse, { 1.5, 0.5, -0.5, -0.5, 0, 0, 0, 0, 0, 0, 0, 0 } },
        ResponseCase{ "ImpulseAllBands", 1, 1, 1, impulse, { 4.5, -1.5, -1.5, -0.5, 0, 0, 0, 0, 0, 0, 0, 0 } },
        ResponseCase{ "ImpulseNoBands", 0, 0, 0, impulse, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        ResponseCase{ "StepAllBands", 1, 1, 1, constant, { 4.5, 3, 1.5, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        ResponseCase{ "AlternatingHighBand", 0, 0, 1, alternating, { 3, -5, 5, -5, 5, -5, 5, -5, 5, -5, 5, -5 } }),
    CaseName());

// With all gains 0, T is 1, so output must equal input bit for bit at both widths, including
// randomBlock's large values.
TEST (Enhancer, ZeroGainsPassAudioThroughBitExact)
{
    std::mt19937 rng (11);

    // Run 0 checks the 32-bit entry and run 1 the 64-bit one, each on a fresh processor.
    for (int run = 0; run < 2; ++run)
    {
        auto p = makeProcessor (0.0f, 0.0f, 0.0f);
        auto input = randomBlock (rng, 2, 700);

        if (run == 0)
        {
            auto block = input;
            process (*p, block);
            EXPECT_EQ (firstDifference (block[0], input[0]), -1);
            EXPECT_EQ (firstDifference (block[1], input[1]), -1);
        }
        else
        {
            Channels<double> wide{ { input[0].begin(), input[0].end() }, { input[1].begin(), input[1].end() } };
            for (auto& channel : wide)
                for (auto& v : channel)
                    v *= 1.000000123; // values a float cannot hold
            auto block = wide;
            process (*p, block);
            EXPECT_EQ (firstDifference (block[0], wide[0]), -1);
            EXPECT_EQ (firstDifference (block[1], wide[1]), -1);
        }
    }
}

//==============================================================================
// With H(z) = (1 + z^-1) / 2 the enhancer is T(z) = 1 + 4 (1 - H) (P3 + P2 H + P1 H^2): a
// three-sample FIR, so a sinusoid is in steady state from the fourth sample on.
TEST (Enhancer, MatchesItsTransferFunction)
{
    // Each band alone, all three at 1, and uneven values. The expectation uses the gains read back
    // through currentGains, not these literals.
    const float gainSets[][3] = { { 0.3f, 0.5f, 0.7f }, { 1.0f, 0.0f, 0.0f },      { 0.0f, 1.0f, 0.0f },
                                  { 0.0f, 0.0f, 1.0f }, { 0.123f, 0.999f, 0.05f }, { 1.0f, 1.0f, 1.0f } };
    // Up to just below Nyquist (0.5). At 0.25, z^-1 is −j.
    const double frequencies[] = { 0.01, 0.1, 0.25, 0.3777, 0.49 }; // cycles per sample

    for (const auto& set : gainSets)
    {
        auto p = makeProcessor (set[0], set[1], set[2]);
        const auto g = currentGains (*p);

        for (const auto f : frequencies)
        {
            SCOPED_TRACE (::testing::Message()
                          << "gains " << g.phase1 << "/" << g.phase2 << "/" << g.phase3 << ", f " << f);
            const double w = 2.0 * juce::MathConstants<double>::pi * f;
            // zInv is e^{-jw}. h is H there, and expected is T there: the complex gain a tone at w
            // should receive.
            const std::complex<double> zInv = std::polar (1.0, -w);
            const auto h = (1.0 + zInv) * 0.5;
            const auto expected = 1.0 + 4.0 * (1.0 - h) * (g.phase3 + g.phase2 * h + g.phase1 * h * h);

            // cos on the left, sin on the right: together they are e^{jwn}.
            constexpr int n = 64;
            // The filter is real and linear, so cos and sin run separately and paired as real and
            // imaginary parts give T(e^{jw})·e^{jwn}.
            Channels<double> block (2, std::vector<double> (n));
            for (int i = 0; i < n; ++i)
            {
                block[0][(size_t)i] = std::cos (w * i);
                block[1][(size_t)i] = std::sin (w * i);
            }

            EnhancerState fresh;
            // The samples come from referenceRun with the processor's gains, from empty memory.
            // The processor's own entries are not run here.
            const auto out = referenceRun (fresh, g, block);
            // From sample 3 on, every delayed input the three-tap FIR uses lies inside the block.
            // Earlier samples still see the zero memory.
            for (int i = 3; i < n; ++i)
            {
                // Multiplying by e^{-jwi} removes the tone's rotation and leaves T(e^{jw}), which
                // must match to 1e-12.
                const auto measured =
                    std::complex<double> (out[0][(size_t)i], out[1][(size_t)i]) * std::polar (1.0, -w * i);
                EXPECT_NEAR (measured.real(), expected.real(), 1e-12) << "sample " << i;
                EXPECT_NEAR (measured.imag(), expected.imag(), 1e-12) << "sample " << i;
            }
        }
    }
}

// At DC, H = 1, so 1 − H = 0 and T = 1 whatever the gains. At Nyquist, H = 0, so T = 1 + 4·phase3.
// For example, phase3 = 0.5 turns ±0.5 into ±1.5.
TEST (Enhancer, UnityAtDcAndOnePlusFourHighGainAtNyquist)
{
    std::mt19937 rng (5);
    std::uniform_int_distribution<int> step (0, 1000);

    for (int trial = 0; trial < 20; ++trial)
    {
        // Twenty random gain sets. The expectation uses the values read back by currentGains.
        auto p = makeProcessor (gainStep (step (rng)), gainStep (step (rng)), gainStep (step (rng)));
        const auto g = currentGains (*p);
        SCOPED_TRACE (::testing::Message() << "gains " << g.phase1 << "/" << g.phase2 << "/" << g.phase3);

        // Left: DC of 0.75; right: alternating +-0.5.
        constexpr int n = 32;
        Channels<double> block (2, std::vector<double> (n));
        for (int i = 0; i < n; ++i)
        {
            block[0][(size_t)i] = 0.75;
            block[1][(size_t)i] = (i % 2 == 0) ? 0.5 : -0.5;
        }
        process (*p, block);

        // Samples 0 to 3 still carry the start from zero memory, so checks begin at 4.
        for (int i = 4; i < n; ++i)
        {
            // Exact, not approximate: at DC the band terms must cancel back to the input with
            // nothing left over.
            EXPECT_EQ (block[0][(size_t)i], 0.75) << "sample " << i;
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            // A few ulps are allowed here, since the expected product may round apart from the
            // kernel's own arithmetic.
            EXPECT_DOUBLE_EQ (block[1][(size_t)i], sign * 0.5 * (1.0 + 4.0 * g.phase3)) << "sample " << i;
        }
    }
}

//==============================================================================
struct EnableOffCase
{
    const char* name;
    // The raw value written to the enable parameter. Each case must read back as off.
    float value;
};

class EnableOff : public ::testing::TestWithParam<EnableOffCase>
{
};

TEST_P (EnableOff, LeavesAudioAndMemoryAloneAndResumesFromIt)
{
    std::mt19937 rng (3);
    auto p = makeProcessor (0.3f, 0.5f, 0.7f);
    const auto gains = currentGains (*p);

    auto warmUp = randomBlock (rng, 2, 100);
    process (*p, warmUp);
    const auto frozen = p->getEnhancerState();
    // Nonzero memory is needed. Otherwise resuming from the frozen memory could not be told apart
    // from resuming after a reset to zero.
    ASSERT_NE (frozen.lastInputLeft, 0.0);

    // 0.49 and NaN must count as off just as 0 does, which the ASSERT_FALSE checks for each case.
    enableOf (*p).setValueNotifyingHost (GetParam().value);
    ASSERT_FALSE (enableOf (*p).get());

    // For each size, both entries must return their input untouched and leave the memory bit for
    // bit as frozen.
    for (const int n : { 1, 333, 4096 })
    {
        const auto input = randomBlock (rng, 2, n);
        auto block = input;
        process (*p, block);
        EXPECT_EQ (firstDifference (block[0], input[0]), -1) << n;
        EXPECT_EQ (firstDifference (block[1], input[1]), -1) << n;

        Channels<double> wideInput{ { input[0].begin(), input[0].end() }, { input[1].begin(), input[1].end() } };
        auto wide = wideInput;
        process (*p, wide);
        EXPECT_EQ (firstDifference (wide[0], wideInput[0]), -1) << n;
        EXPECT_EQ (firstDifference (wide[1], wideInput[1]), -1) << n;

        EXPECT_TRUE (sameBits (p->getEnhancerState(), frozen)) << n;
    }

    enableOf (*p).setValueNotifyingHost (1.0f);
    const auto input = randomBlock (rng, 2, 64);
    auto block = input;
    process (*p, block);

    // Back on, output must continue from the frozen memory. The reference starts from a copy of it
    // and must match both the samples and the new memory.
    auto reference = frozen;
    const auto expected = referenceRun (reference, gains, input);
    EXPECT_EQ (firstDifference (block[0], expected[0]), -1);
    EXPECT_EQ (firstDifference (block[1], expected[1]), -1);
    EXPECT_TRUE (sameBits (p->getEnhancerState(), reference));
}

INSTANTIATE_TEST_SUITE_P (Enhancer, EnableOff,
                          ::testing::Values (EnableOffCase{ "Zero", 0.0f }, EnableOffCase{ "JustBelowHalf", 0.49f },
                                             EnableOffCase{ "NotANumber", std::numeric_limits<float>::quiet_NaN() }),
                          CaseName());

//==============================================================================
TEST (Enhancer, EmptyBlockChangesNothing)
{
    std::mt19937 rng (8);
    auto p = makeProcessor (0.3f, 0.5f, 0.7f);
    auto warmUp = randomBlock (rng, 2, 50);
    process (*p, warmUp);
    const auto before = p->getEnhancerState();

    // Two channels with no samples. A zero-length block at either width must leave the warmed-up
    // memory exactly as it was.
    Channels<float> empty32 (2);
    process (*p, empty32);
    Channels<double> empty64 (2);
    process (*p, empty64);

    EXPECT_TRUE (sameBits (p->getEnhancerState(), before));
}

struct MonoCase
{
    const char* name;
    // True picks setPlayConfigDetails; false picks a mono buses layout. Either way the set-up
    // comes after makeProcessor has called prepareToPlay.
    bool viaPlayConfig;
    // Buffer channels may exceed the layout's one, so the extra channel is checked to stay
    // untouched.
    int bufferChannels;
};

class MonoLayout : public ::testing::TestWithParam<MonoCase>
{
};

TEST_P (MonoLayout, ProcessesOnlyTheFirstChannel)
{
    const auto& c = GetParam();
    std::mt19937 rng (21);
    auto p = makeProcessor (0.3f, 0.5f, 0.7f);
    if (c.viaPlayConfig)
        p->setPlayConfigDetails (1, 1, 48000.0, 512);
    else
        processAsMono (*p);
    ASSERT_EQ (p->getTotalNumInputChannels(), 1);
    ASSERT_EQ (p->getTotalNumOutputChannels(), 1);

    // One channel's reference memory, carried across the three blocks as the processor's should
    // be.
    EnhancerState reference;
    for (const int n : { 7, 512, 5000 })
    {
        const auto input = randomBlock (rng, c.bufferChannels, n);
        auto block = input;
        process (*p, block);

        // Only the buffer's first channel feeds the reference.
        const auto expected = referenceRun (reference, currentGains (*p), Channels<float>{ input[0] });
        EXPECT_EQ (firstDifference (block[0], expected[0]), -1) << n;
        if (c.bufferChannels > 1)
        {
            EXPECT_EQ (firstDifference (block[1], input[1]), -1) << "second channel touched, " << n;
        }
    }

    const auto& state = p->getEnhancerState();
    EXPECT_TRUE (sameBits (state, reference));
    // Right-hand memory must stay bit for bit +0.0, since mono processing is to leave it
    // unwritten.
    EXPECT_EQ (bitsOf (state.lastInputRight), 0u);
    EXPECT_EQ (bitsOf (state.lastStage1Right), 0u);
    EXPECT_EQ (bitsOf (state.lastStage2Right), 0u);
}

INSTANTIATE_TEST_SUITE_P (Enhancer, MonoLayout,
                          ::testing::Values (MonoCase{ "BusesLayout", false, 1 }, MonoCase{ "PlayConfig", true, 1 },
                                             MonoCase{ "BusesLayoutTwoChannelBuffer", false, 2 }),
                          CaseName());

//==============================================================================
// A NaN sample poisons its own output and the next three on that channel (while it is in the
// filter memory), and nothing else.
TEST (Enhancer, NaNInputSampleIsFlushedAfterFourSamples)
{
    struct Case
    {
        int position;
        int channel;
        float phase1, phase2, phase3;
    };
    // The cases are the left channel mid-block and the right near the block end (510 poisons 510
    // to 513, so 512 and 513 fall in the second block). They also include sample 0 with all gains
    // 1, and all gains 0, where 0 × NaN is still NaN, so the memory carries it anyway.
    const Case cases[] = { { 10, 0, 0.3f, 0.5f, 0.7f },
                           { 510, 1, 0.3f, 0.5f, 0.7f },
                           { 0, 0, 1.0f, 1.0f, 1.0f },
                           { 100, 1, 0.0f, 0.0f, 0.0f } };
    constexpr int n = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "position " << c.position << ", channel " << c.channel);
        // Same seed for each case, so both processors see identical blocks apart from the one
        // altered sample.
        std::mt19937 rng (42);
        const auto first = randomBlock (rng, 2, n);
        const auto second = randomBlock (rng, 2, n); // the NaN may spill into this block

        auto withNaN = makeProcessor (c.phase1, c.phase2, c.phase3);
        auto withZero = makeProcessor (c.phase1, c.phase2, c.phase3);

        Channels<float> a[] = { first, second };
        Channels<float> b[] = { first, second };
        a[0][(size_t)c.channel][(size_t)c.position] = std::numeric_limits<float>::quiet_NaN();
        // The clean twin holds 0 at that sample. Outside the four poisoned outputs, every bit must
        // match it.
        b[0][(size_t)c.channel][(size_t)c.position] = 0.0f;
        for (int i = 0; i < 2; ++i)
        {
            process (*withNaN, a[i]);
            process (*withZero, b[i]);
        }

        // Every sample of the other channel, in both blocks, must be unaffected.
        const int other = 1 - c.channel;
        for (int k = 0; k < 2 * n; ++k)
        {
            // k runs over both blocks as one stream. With n = 512, k = 513 is block 1, index 1.
            const auto block = (size_t)(k / n);
            const auto index = (size_t)(k % n);
            const auto poisoned = a[block][(size_t)c.channel][index];
            const auto clean = b[block][(size_t)c.channel][index];

            if (k >= c.position && k <= c.position + 3)
                EXPECT_TRUE (std::isnan (poisoned)) << "sample " << k;
            else
                EXPECT_EQ (bitsOf (poisoned), bitsOf (clean)) << "sample " << k;

            EXPECT_EQ (bitsOf (a[block][(size_t)other][index]), bitsOf (b[block][(size_t)other][index]))
                << "other channel, sample " << k;
        }
        // By the end of the second block the NaN has left the memory, so both processors' states
        // must match bit for bit.
        EXPECT_TRUE (sameBits (withNaN->getEnhancerState(), withZero->getEnhancerState()));
    }
}

// A gain that is not a number (broken automation) counts as 0 instead of poisoning the output.
TEST (Enhancer, NaNGainCountsAsZero)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (int gainIndex = 0; gainIndex < 3; ++gainIndex)
    {
        for (const bool notify : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << "gain " << gainIndex + 1 << (notify ? ", notifying" : ", silent"));
            // For each gain and both ways of setting a parameter, a processor with that gain NaN
            // is compared with one where it is 0.
            float values[] = { 0.3f, 0.5f, 0.7f };

            auto broken = makeProcessor (values[0], values[1], values[2]);
            juce::AudioProcessorParameter* gains[] = { &gainOf (*broken, 1), &gainOf (*broken, 2),
                                                       &gainOf (*broken, 3) };
            if (notify)
                gains[gainIndex]->setValueNotifyingHost (nan);
            else
                gains[gainIndex]->setValue (nan);
            // If the parameter clamped or replaced the NaN, both processors would hold valid gains
            // and the comparison would pass without testing anything.
            ASSERT_TRUE (std::isnan (gains[gainIndex]->getValue()))
                << "the parameter no longer stores NaN; pick another way in";

            // Built after the NaN was set, with the other two gains unchanged.
            values[gainIndex] = 0.0f;
            auto zeroed = makeProcessor (values[0], values[1], values[2]);

            std::mt19937 rng (9);
            // Three blocks at each width. Both processors get the same inputs in the same order,
            // so their memories stay in step across blocks and entries.
            for (int block = 0; block < 3; ++block)
            {
                auto a32 = randomBlock (rng, 2, 300);
                auto b32 = a32;
                process (*broken, a32);
                process (*zeroed, b32);
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_EQ (firstDifference (a32[(size_t)ch], b32[(size_t)ch]), -1);
                    for (auto v : a32[(size_t)ch])
                        ASSERT_FALSE (std::isnan (v));
                }

                // The 64-bit input is the 32-bit output just produced. Any finite signal serves,
                // since both processors receive it.
                Channels<double> a64{ std::vector<double> (a32[0].begin(), a32[0].end()),
                                      std::vector<double> (a32[1].begin(), a32[1].end()) };
                auto b64 = a64;
                process (*broken, a64);
                process (*zeroed, b64);
                EXPECT_EQ (firstDifference (a64[0], b64[0]), -1);
                EXPECT_EQ (firstDifference (a64[1], b64[1]), -1);
            }
        }
    }
}

//==============================================================================
// Hosts prepare, release and reset freely (and restore state mid-stream); none of that may cut
// the sound by clearing the filter memory.
TEST (Enhancer, MemorySurvivesLifecycleCalls)
{
    GlimmerboxAudioProcessor other;
    gainOf (other, 2).setValueNotifyingHost (0.9f);
    juce::MemoryBlock chunk;
    // A state chunk from another processor, whose second gain is 0.9. Restoring it changes p's
    // gains, so the check below re-reads currentGains after the action instead of assuming
    // 0.3/0.5/0.7.
    other.getStateInformation (chunk);

    struct Action
    {
        const char* name;
        std::function<void (GlimmerboxAudioProcessor&)> run;
    };
    const Action actions[] = {
        { "prepareToPlay, same rate", [] (auto& p) { p.prepareToPlay (48000.0, 512); } },
        { "prepareToPlay, other rate and size", [] (auto& p) { p.prepareToPlay (96000.0, 8192); } },
        { "releaseResources", [] (auto& p) { p.releaseResources(); } },
        { "release then prepare",
          [] (auto& p)
          {
              p.releaseResources();
              p.prepareToPlay (44100.0, 64);
          } },
        { "reset", [] (auto& p) { p.reset(); } },
        { "setStateInformation", [&] (auto& p) { p.setStateInformation (chunk.getData(), (int)chunk.getSize()); } },
        { "setCurrentProgramStateInformation",
          [&] (auto& p) { p.setCurrentProgramStateInformation (chunk.getData(), (int)chunk.getSize()); } },
        { "setNonRealtime", [] (auto& p) { p.setNonRealtime (true); } },
    };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.name);
        // Same seed and a fresh processor for each action, so every action starts from the same
        // warmed-up memory.
        std::mt19937 rng (77);
        auto p = makeProcessor (0.3f, 0.5f, 0.7f);
        auto warmUp = randomBlock (rng, 2, 256);
        process (*p, warmUp);
        const auto before = p->getEnhancerState();

        action.run (*p);
        // The lifecycle call must leave the memory bit for bit as it was.
        EXPECT_TRUE (sameBits (p->getEnhancerState(), before));

        const auto input = randomBlock (rng, 2, 16);
        auto block = input;
        process (*p, block);
        auto reference = before;
        // The next 16 samples must continue from the kept memory, using whatever gains are in
        // force after the action.
        const auto expected = referenceRun (reference, currentGains (*p), input);
        EXPECT_EQ (firstDifference (block[0], expected[0]), -1);
        EXPECT_EQ (firstDifference (block[1], expected[1]), -1);
    }
}

//==============================================================================
// The 32-bit entry widens, runs the 64-bit kernel and rounds: bit for bit, over blocks larger
// than it was prepared for (worked through in slices) and with the memory carried across.
struct RandomBlocksCase
{
    const char* name;
    int numChannels;
    // False leaves prepareToPlay uncalled, so both entries must work on a processor that was never
    // prepared.
    bool prepared;
};

class RandomBlocks : public ::testing::TestWithParam<RandomBlocksCase>
{
};

TEST_P (RandomBlocks, BothEntriesMatchTheKernel)
{
    const auto& c = GetParam();
    std::mt19937 rng (1234);
    std::uniform_int_distribution<int> step (0, 1000);
    // Sizes above the 512 it may be prepared for (8192, 16385, 20000 …) make the entries work in
    // slices. Small sizes between them check that memory carries over whatever the previous size.
    const int sizes[] = { 1, 7, 512, 8192, 7, 1, 8192, 512, 20000, 3, 16384, 16385, 2049 };

    // One processor per entry, each with its own reference memory carried across all thirteen
    // blocks.
    GlimmerboxAudioProcessor p32, p64;
    for (auto* p : { &p32, &p64 })
    {
        if (c.numChannels == 1)
            processAsMono (*p);
        if (c.prepared)
            p->prepareToPlay (48000.0, 512);
    }

    EnhancerState reference32, reference64;
    for (const int n : sizes)
    {
        SCOPED_TRACE (::testing::Message() << "block of " << n);
        // New gains before each block, set identically on both processors, so both entries must
        // pick up parameter changes between blocks. g from p32 serves as the reference for both.
        const float gains[] = { gainStep (step (rng)), gainStep (step (rng)), gainStep (step (rng)) };
        setGains (p32, gains[0], gains[1], gains[2]);
        setGains (p64, gains[0], gains[1], gains[2]);
        const auto g = currentGains (p32);

        const auto input = randomBlock (rng, c.numChannels, n);
        auto block = input;
        process (p32, block);
        const auto expected = referenceRun (reference32, g, input);

        Channels<double> wideInput;
        for (auto& channel : input)
            wideInput.emplace_back (channel.begin(), channel.end());
        for (auto& channel : wideInput)
            for (auto& v : channel)
                v *= 0.999999987; // use the precision a float does not have
        auto wideBlock = wideInput;
        process (p64, wideBlock);
        const auto wideExpected = referenceRun (reference64, g, wideInput);

        for (size_t ch = 0; ch < (size_t)c.numChannels; ++ch)
        {
            EXPECT_EQ (firstDifference (block[ch], expected[ch]), -1) << "32-bit, channel " << ch;
            EXPECT_EQ (firstDifference (wideBlock[ch], wideExpected[ch]), -1) << "64-bit, channel " << ch;
        }
        // ASSERT stops at the first block whose memory drifts, since every later block would only
        // repeat the mismatch.
        ASSERT_TRUE (sameBits (p32.getEnhancerState(), reference32));
        ASSERT_TRUE (sameBits (p64.getEnhancerState(), reference64));
    }
}

INSTANTIATE_TEST_SUITE_P (Enhancer, RandomBlocks,
                          ::testing::Values (RandomBlocksCase{ "Stereo", 2, true }, RandomBlocksCase{ "Mono", 1, true },
                                             RandomBlocksCase{ "StereoNeverPrepared", 2, false }),
                          CaseName());

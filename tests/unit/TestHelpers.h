#pragma once

// Small helpers shared by the unit tests: bit-exact comparisons, running audio through the
// processor's two entries, and a reference run of the bare kernel.

#include "PluginProcessor.h"
#include "dsp/DSP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo (const EnhancerState& s, std::ostream* os)
{
    *os << "{ L: " << s.lastInputLeft << ", " << s.lastStage1Left << ", " << s.lastStage2Left
        << "; R: " << s.lastInputRight << ", " << s.lastStage1Right << ", " << s.lastStage2Right << " }";
}

namespace glimmerbox_test
{
template <typename Sample>
using Channels = std::vector<std::vector<Sample>>;

inline std::uint64_t bitsOf (double v)
{
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

inline std::uint32_t bitsOf (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

// Bitwise, so that NaN memory and signed zeros compare exactly.
inline bool sameBits (const EnhancerState& a, const EnhancerState& b)
{
    return std::memcmp (&a, &b, sizeof (EnhancerState)) == 0;
}

// Index of the first sample whose bits differ, or -1.
template <typename Sample>
int firstDifference (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    if (a.size() != b.size())
        return 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return static_cast<int> (i);

    return -1;
}

// Names parameterised cases after their `name` member.
struct CaseName
{
    template <typename Param>
    std::string operator() (const ::testing::TestParamInfo<Param>& testInfo) const
    {
        return testInfo.param.name;
    }
};

// The switch and the band gains (phase 1 to 3) as the processor holds them.
inline juce::AudioParameterBool& enableOf (const GlimmerboxAudioProcessor& p)
{
    return static_cast<juce::AudioParameterBool&> (p.parameter (glimmerbox::Parameter::enable));
}

inline juce::AudioParameterFloat& gainOf (const GlimmerboxAudioProcessor& p, int phase)
{
    const auto band = glimmerbox::bandGains.at (static_cast<std::size_t> (phase - 1));
    return static_cast<juce::AudioParameterFloat&> (p.parameter (band));
}

// What a gain parameter holds after being set to step k of its 0.001 grid.
inline float gainStep (int k) { return 0.001f * static_cast<float> (k); }

inline void setGains (GlimmerboxAudioProcessor& p, float phase1, float phase2, float phase3)
{
    gainOf (p, 1).setValueNotifyingHost (phase1);
    gainOf (p, 2).setValueNotifyingHost (phase2);
    gainOf (p, 3).setValueNotifyingHost (phase3);
}

inline EnhancerGains currentGains (const GlimmerboxAudioProcessor& p)
{
    return { static_cast<double> (gainOf (p, 1).get()), static_cast<double> (gainOf (p, 2).get()),
             static_cast<double> (gainOf (p, 3).get()) };
}

// Runs one block through the processor, in place.
template <typename Sample>
void process (GlimmerboxAudioProcessor& p, Channels<Sample>& channels)
{
    std::vector<Sample*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());

    const auto numSamples = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<Sample> buffer (pointers.data(), static_cast<int> (pointers.size()), numSamples);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The bare 64-bit kernel on one block; one channel means mono.
inline Channels<double> referenceRun (EnhancerState& state, EnhancerGains gains, const Channels<double>& input)
{
    auto output = input;
    const auto n = static_cast<int> (output.front().size());
    enhanceBlock (output[0].data(), output.size() > 1 ? output[1].data() : nullptr, n, state, gains);
    return output;
}

// The kernel on a 32-bit block: widen, enhance in 64 bits, round each result to float.
inline Channels<float> referenceRun (EnhancerState& state, EnhancerGains gains, const Channels<float>& input)
{
    Channels<double> wide;
    for (auto& channel : input)
        wide.emplace_back (channel.begin(), channel.end());

    const auto enhanced = referenceRun (state, gains, wide);

    Channels<float> output;
    for (auto& channel : enhanced)
    {
        output.emplace_back();
        for (auto v : channel)
            output.back().push_back (static_cast<float> (v));
    }
    return output;
}
} // namespace glimmerbox_test

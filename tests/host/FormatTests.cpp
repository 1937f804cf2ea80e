// The same plug-in whichever format a host loads: one table of formats, each loaded through its
// own hosting interface (VST2 binary, VST3 bundle, LV2 bundle by URI, CLAP file). Identity,
// parameters, processed audio and the saved state must agree across all of them, bit for bit.

#include "FormatCases.h"
#include "dsp/DSP.h"
#include "PluginFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace glimmerbox_host
{
namespace
{
using glimmerbox::hosting::PluginFormat;
namespace hosting = glimmerbox::hosting;

std::unique_ptr<juce::AudioPluginInstance> load (const FormatCase& c, double rate = 48000.0, int block = 512)
{
    auto loaded = hosting::loadPlugin (juce::File (c.path), rate, block);
    EXPECT_NE (loaded.instance, nullptr) << c.path << ": " << loaded.error;
    return std::move (loaded.instance);
}

struct Settings
{
    float enable, phase1, phase2, phase3;
};

// Writes the settings as a host does, then lets an LV2 instance see them: an LV2 host hands
// parameter changes over with the next block it runs.
void apply (juce::AudioPluginInstance& plugin, const Settings& s)
{
    const auto parameters = hosting::parametersInPluginOrder (plugin);
    ASSERT_GE (parameters.size(), 4u);
    const float values[] = { s.enable, s.phase1, s.phase2, s.phase3 };
    for (size_t i = 0; i < 4; ++i)
        parameters[i]->setValueNotifyingHost (values[i]);

    hosting::exchangeParameterEvents (plugin, 48000.0, 512);
}

juce::MemoryBlock chunkOf (juce::AudioPluginInstance& plugin)
{
    const auto chunk = hosting::getStateChunk (plugin);
    EXPECT_TRUE (chunk.has_value()) << "no state chunk";
    return chunk.value_or (juce::MemoryBlock());
}

std::string text (const juce::MemoryBlock& chunk)
{
    return std::string (static_cast<const char*> (chunk.getData()), chunk.getSize());
}

class Formats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (Formats, IdentityIsTheSameEffect)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto d = plugin->getPluginDescription();

    EXPECT_EQ (plugin->getName(), "Glimmerbox");
    EXPECT_EQ (d.manufacturerName, "OSTRA-AUDIO");
    if (GetParam().format != PluginFormat::lv2) // the LV2 host leaves the version out of its description
    {
        EXPECT_TRUE (d.version.startsWith ("1.0.5")) << d.version;
    }
    EXPECT_FALSE (d.isInstrument);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->hasEditor(), GetParam().format != PluginFormat::clap); // our CLAP host opens no window
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_P (Formats, LayoutsAreStereoAndWhereTheFormatAllowsMono)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    const auto accepts = [&plugin] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin->checkBusesLayoutSupported (layout);
    };

    EXPECT_TRUE (accepts (Set::stereo(), Set::stereo()));
    // LV2 and CLAP plug-ins have the ports they declare: stereo only (hosts feed mono tracks to them).
    const bool fixedPorts = GetParam().format == PluginFormat::lv2 || GetParam().format == PluginFormat::clap;
    EXPECT_EQ (accepts (Set::mono(), Set::mono()), ! fixedPorts);
    // JUCE's VST2 host does not ask the plug-in here; the raw interface tests do.
    if (GetParam().format != PluginFormat::vst2)
    {
        EXPECT_FALSE (accepts (Set::mono(), Set::stereo()));
        EXPECT_FALSE (accepts (Set::stereo(), Set::mono()));
    }
}

TEST_P (Formats, ParametersComeInOrderWithTheirNamesDefaultsAndSteps)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto parameters = hosting::parametersInPluginOrder (*plugin);
    ASSERT_GE (parameters.size(), 4u);

    const char* const names[] = { "Enable", "dbPhase1", "dbPhase2", "dbPhase3" };
    const float defaults[] = { 1.0f, 0.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (64), names[i]);
        EXPECT_EQ (parameters[i]->getValue(), defaults[i]) << names[i];
    }
    // The plug-in's own parameters come first in the host's list too (hosts add theirs after;
    // the LV2 plug-in's four control ports are all an LV2 host lists, and the CLAP plug-in's four
    // parameters all our CLAP host does).
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (plugin->getParameters()[static_cast<int> (i)], parameters[i]);
    if (GetParam().format == PluginFormat::lv2 || GetParam().format == PluginFormat::clap)
    {
        EXPECT_EQ (plugin->getParameters().size(), 4);
    }

    // The gains move in 0.001 steps: what the plug-in saves is the snapped value.
    apply (*plugin, { 1.0f, 0.1234f, 0.5f, 0.9996f });
    const auto saved = text (chunkOf (*plugin));
    EXPECT_NE (saved.find ("dbParam1=\"0.123"), std::string::npos) << saved;
    EXPECT_NE (saved.find ("dbParam3=\"1"), std::string::npos) << saved;
}

// The value one setting has in a saved chunk: the value the plug-in uses.
float savedValue (const juce::MemoryBlock& chunk, size_t index)
{
    constexpr size_t header = 8; // "VC2!" and the text's length
    if (chunk.getSize() <= header)
        return -1.0f;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + header,
                                                             static_cast<int> (chunk.getSize() - header)));
    const char* names[] = { "dbEnable", "dbParam1", "dbParam2", "dbParam3" };
    return xml == nullptr ? -1.0f : static_cast<float> (xml->getDoubleAttribute (names[index], -1.0));
}

// The plug-in uses the switch on or off and the gains in 0.001 steps, whatever a host sets. A VST2,
// VST3 or CLAP host reads back that value, not the one it set (a VST3 host hears it from the
// plug-in's message thread, so the value is read until it arrives, within a second; a CLAP host
// asks the plug-in once the value has gone to it with a block or a flush). An LV2 host owns its
// input ports, which the plug-in cannot write: it keeps its own value there, and the ports declare
// the switch and the steps so that hosts honouring the declaration set only values the plug-in
// stores as they are.
TEST_P (Formats, HostsReadBackTheValueThePluginUses)
{
    struct Case
    {
        size_t index;
        float set, read;
    };
    const Case cases[] = {
        { 0, 0.509f, 1.0f },     { 0, 0.49f, 0.0f },   { 0, 0.85f, 1.0f },    { 0, 0.0f, 0.0f },
        { 1, 0.19394f, 0.194f }, { 2, 0.5004f, 0.5f }, { 3, 0.99951f, 1.0f }, { 1, 0.0f, 0.0f },
    };

    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto parameters = hosting::parametersInPluginOrder (*plugin);
    ASSERT_GE (parameters.size(), 4u);

    for (const auto& c : cases)
    {
        auto& parameter = *parameters[c.index];
        parameter.setValue (c.set);
        hosting::exchangeParameterEvents (*plugin, 48000.0, 512);
        const auto hostReads = GetParam().format == PluginFormat::lv2 ? c.set : c.read;
        const auto arrived = [&] { return std::abs (parameter.getValue() - hostReads) <= 1.0e-6f; };
        for (int waitedMs = 0; ! arrived() && waitedMs < 1000; waitedMs += 5)
            juce::Thread::sleep (5);

        if (c.index == 0)
            EXPECT_EQ (parameter.getValue(), hostReads) << "Enable set to " << c.set;
        else
            EXPECT_FLOAT_EQ (parameter.getValue(), hostReads) << parameter.getName (64) << " set to " << c.set;
        EXPECT_FLOAT_EQ (savedValue (chunkOf (*plugin), c.index), c.read)
            << parameter.getName (64) << " set to " << c.set << ": the value the plug-in uses";
    }
}

// Automation reaches the plug-in with a block, and the host saves at once, before the plug-in's
// message thread has had a turn: the host's own values must already be the saved ones.
TEST_P (Formats, HostsThatSaveRightAfterAutomationReadTheSavedValues)
{
    if (GetParam().format == PluginFormat::lv2)
        GTEST_SKIP() << "JUCE's LV2 host takes the plug-in's values only with a later block";

    struct Case
    {
        float enable, gain;
        float storedEnable, storedGain;
    };
    const Case cases[] = {
        { 0.509f, 0.19394f, 1.0f, 0.194f }, { 0.49f, 0.5004f, 0.0f, 0.5f },  { 0.85f, 0.99951f, 1.0f, 1.0f },
        { 0.2f, 0.33333f, 0.0f, 0.333f },   { 0.7f, 0.0012f, 1.0f, 0.001f }, { 0.3f, 0.6667f, 0.0f, 0.667f },
    };

    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto parameters = hosting::parametersInPluginOrder (*plugin);
    ASSERT_GE (parameters.size(), 4u);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        parameters[0]->setValue (c.enable);
        parameters[1]->setValue (c.gain);
        block.clear();
        plugin->processBlock (block, midi);

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        EXPECT_EQ (parameters[0]->getValue(), c.storedEnable) << "Enable set to " << c.enable;
        EXPECT_FLOAT_EQ (parameters[1]->getValue(), c.storedGain) << "gain set to " << c.gain;
    }
    plugin->releaseResources();
}

TEST_P (Formats, HostTextsAreThePluginsOwn)
{
    if (GetParam().format == PluginFormat::lv2)
        GTEST_SKIP() << "LV2 has no call for a plug-in's value texts; the host writes its own";

    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto parameters = hosting::parametersInPluginOrder (*plugin);
    ASSERT_GE (parameters.size(), 4u);

    // VST2 only has the text of the current value, so each value is set first.
    const auto textAt = [&parameters] (size_t index, float value)
    {
        parameters[index]->setValue (value);
        return parameters[index]->getCurrentValueAsText();
    };
    EXPECT_EQ (textAt (0, 1.0f), "On");
    EXPECT_EQ (textAt (0, 0.0f), "Off");
    EXPECT_EQ (textAt (1, 0.5f), "0.50");
    EXPECT_EQ (textAt (2, 0.0f), "0.00");
    EXPECT_EQ (textAt (3, 1.0f), "1.00");
    EXPECT_EQ (textAt (3, 0.1234f), "0.12");
}

// Left: the signal, right: its negation, in blocks of the given lengths; returns both outputs.
std::array<std::vector<float>, 2> render (juce::AudioPluginInstance& plugin, const std::vector<float>& input,
                                          const std::vector<int>& blockLengths)
{
    std::array<std::vector<float>, 2> output;
    juce::MidiBuffer midi;
    plugin.prepareToPlay (48000.0, 512);
    size_t start = 0;
    for (size_t block = 0; start < input.size(); ++block)
    {
        const auto length =
            std::min (static_cast<size_t> (blockLengths[block % blockLengths.size()]), input.size() - start);
        juce::AudioBuffer<float> buffer (2, static_cast<int> (length));
        for (size_t i = 0; i < length; ++i)
        {
            buffer.setSample (0, static_cast<int> (i), input[start + i]);
            buffer.setSample (1, static_cast<int> (i), -input[start + i]);
        }
        plugin.processBlock (buffer, midi);
        for (size_t i = 0; i < length; ++i)
            for (int channel = 0; channel < 2; ++channel)
                output[static_cast<size_t> (channel)].push_back (buffer.getSample (channel, static_cast<int> (i)));
        start += length;
    }
    plugin.releaseResources();
    return output;
}

// The kernel itself, on the gains as the plug-in stores them (0.001 steps, as floats).
std::vector<float> reference (const std::vector<float>& input, const Settings& s)
{
    const auto stored = [] (float gain)
    { return 0.001f * static_cast<float> (static_cast<int> (gain * 1000.0f + 0.5f)); };
    std::vector<double> samples (input.begin(), input.end());
    EnhancerState memory;
    if (s.enable >= 0.5f)
        enhanceBlock (samples.data(), nullptr, static_cast<int> (samples.size()), memory,
                      EnhancerGains{ stored (s.phase1), stored (s.phase2), stored (s.phase3) });
    return std::vector<float> (samples.begin(), samples.end());
}

TEST_P (Formats, ProcessesLikeTheKernelWhateverTheBlockSplit)
{
    std::vector<float> input (700, 0.0f);
    input[0] = 1.0f;
    juce::Random random (7);
    for (size_t i = 100; i < input.size(); ++i)
        input[i] = random.nextFloat() * 2.0f - 1.0f;

    const Settings settings[] = { { 1, 0.3f, 0.5f, 0.7f }, { 1, 1, 0, 0 }, { 0, 1, 1, 1 } };
    const std::vector<std::vector<int>> splits{ { 512 }, { 1 }, { 2, 3, 1 }, { 7, 64, 333 } };

    for (const auto& s : settings)
    {
        const auto expected = reference (input, s);
        std::vector<float> negated;
        for (const auto x : expected)
            negated.push_back (-x);

        for (const auto& split : splits)
        {
            SCOPED_TRACE (testing::Message() << "gains " << s.phase1 << "/" << s.phase2 << "/" << s.phase3 << " enable "
                                             << s.enable << ", first block " << split.front());
            auto plugin = load (GetParam());
            ASSERT_NE (plugin, nullptr);
            apply (*plugin, s);
            const auto output = render (*plugin, input, split);
            EXPECT_EQ (output[0], expected);
            EXPECT_EQ (output[1], negated);
        }
    }
}

// A state saved by any format restores into every format, and what that format then saves is the
// same bytes: for every gain step and both switch positions.
TEST_P (Formats, StatesOfEveryFormatRestoreBitForBit)
{
    auto target = load (GetParam());
    ASSERT_NE (target, nullptr);

    for (const auto& source : formats)
    {
        SCOPED_TRACE (testing::Message() << "saved by " << hosting::formatName (source.format));
        auto saver = load (source);
        ASSERT_NE (saver, nullptr);

        for (int step = 0; step <= 1000; ++step)
        {
            const float enable = (step % 2 == 0) ? 1.0f : 0.0f;
            const float gain = static_cast<float> (step) / 1000.0f;
            const Settings s{ enable, gain, static_cast<float> ((step + 333) % 1001) / 1000.0f,
                              static_cast<float> ((step + 667) % 1001) / 1000.0f };
            apply (*saver, s);
            const auto saved = chunkOf (*saver);

            ASSERT_TRUE (hosting::setStateChunk (*target, saved));
            hosting::exchangeParameterEvents (*target, 48000.0, 512);
            const auto restored = chunkOf (*target);
            ASSERT_EQ (text (restored), text (saved)) << "step " << step;

            const auto parameters = hosting::parametersInPluginOrder (*target);
            ASSERT_EQ (parameters[0]->getValue() >= 0.5f, enable >= 0.5f) << "step " << step;
            ASSERT_NEAR (parameters[1]->getValue(), gain, 1.0e-6f) << "step " << step;
        }
        // Both switch positions were covered above; gains 0 and 1 at both ends too.
    }
}

TEST_P (Formats, DamagedStatesChangeNothing)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    apply (*plugin, { 0.0f, 0.25f, 0.5f, 0.75f });
    const auto before = chunkOf (*plugin);
    const auto good = text (before);

    const auto chunk = [] (const std::string& bytes) { return juce::MemoryBlock (bytes.data(), bytes.size()); };
    const auto cut = [&good] (size_t length) { return good.substr (0, length); };
    const std::string xmlStart = good.substr (8);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged{
        { "empty", juce::MemoryBlock() },
        { "magic only", chunk ("VC2!") },
        { "cut inside the XML", chunk (cut (good.size() / 2)) },
        { "cut before the end tag", chunk (cut (good.size() - 4)) },
        { "not this plug-in's magic", chunk ("XY2!" + good.substr (4)) },
        { "bare XML without the header", chunk (xmlStart) },
        { "random bytes", chunk (std::string ("\x01\xff\x7f\x00garbage\x13", 12)) },
    };

    for (const auto& [name, bytes] : damaged)
    {
        SCOPED_TRACE (name);
        hosting::setStateChunk (*plugin, bytes);
        EXPECT_EQ (text (chunkOf (*plugin)), good);
    }
}

INSTANTIATE_TEST_SUITE_P (AllFormats, Formats, ::testing::ValuesIn (formats),
                          [] (const ::testing::TestParamInfo<FormatCase>& testInfo)
                          { return hosting::formatName (testInfo.param.format).toStdString(); });
} // namespace
} // namespace glimmerbox_host

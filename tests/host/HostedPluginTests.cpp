// The plug-in as a JUCE-based host sees it through juce::VSTPluginFormat: identity, parameters,
// layouts, processed audio and saved chunks.

#include "formats/FrameworkCompat.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace glimmerbox_host
{
namespace
{
// Each test gets a fresh instance from loadPlugin at 44100 Hz with 512-sample blocks; the ASSERT
// in SetUp ends the test before its body runs if loading fails, so bodies may dereference plugin.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
    }

    // Indexes the host's parameter list directly, so index must be below the list's size, as the
    // ParameterIndex values are for this plug-in.
    juce::AudioProcessorParameter& parameter (int index) { return *plugin->getParameters()[index]; }

    // Uses setValue rather than setValueNotifyingHost, so no host listener is told; tests then
    // read the values back or process audio to check them.
    void setParameters (float enable, float phase1, float phase2, float phase3)
    {
        parameter (enableIndex).setValue (enable);
        parameter (phase1Index).setValue (phase1);
        parameter (phase2Index).setValue (phase2);
        parameter (phase3Index).setValue (phase3);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// Feeds `input` to the left channel and its negation to the right, in blocks whose lengths cycle
// through `blockLengths`, and returns the left output. The channels are processed alike, so the
// right output must mirror the left exactly.
std::vector<float> processInBlocks (juce::AudioPluginInstance& plugin, const std::vector<float>& input,
                                    const std::vector<int>& blockLengths)
{
    std::vector<float> output;
    // The plug-in is not prepared here: callers call prepareToPlay first, and its filter memory
    // carries over from one call to the next.
    juce::MidiBuffer midi;
    size_t start = 0;

    for (size_t block = 0; start < input.size(); ++block)
    {
        // The block index cycles through blockLengths and the last block is cut to what is left:
        // 12 samples split as {5, 7} run as 5 then 7, and as {2, 3, 1} as 2, 3, 1, 2, 3, 1.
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
        {
            const auto left = buffer.getSample (0, static_cast<int> (i));
            // Checked sample by sample so a failure names the position in the whole input, not in
            // the block.
            EXPECT_EQ (buffer.getSample (1, static_cast<int> (i)), -left) << "sample " << start + i;
            output.push_back (left);
        }

        start += length;
    }

    return output;
}

std::vector<float> processInOneBlock (juce::AudioPluginInstance& plugin, const std::vector<float>& input)
{
    // One block the length of the whole input; the large-block test prepares for that length
    // before calling it.
    return processInBlocks (plugin, input, { static_cast<int> (input.size()) });
}

//==============================================================================
TEST (HostScan, DescriptionCarriesTheIdentity)
{
    // Uses only the scan, no instance; if the scan fails the description is empty and the checks
    // below fail as well.
    const auto description = scanPlugin();

    EXPECT_EQ (description.descriptiveName, "Glimmerbox");
    EXPECT_EQ (description.manufacturerName, "OSTRA-AUDIO");
    // The binary interface carries the version as the number 0x10005; JUCE's host spells it out.
    EXPECT_EQ (description.version, "1.0.5.0");
    EXPECT_EQ (description.uniqueId, 0x57627271);
    EXPECT_EQ (description.category, "Effect");
    EXPECT_EQ (description.pluginFormatName, "VST");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (HostedPlugin, InstanceIsAStereoEffectWithoutMidiTailOrLatency)
{
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getParameters().size(), 4);
}

//==============================================================================
TEST_F (HostedPlugin, ParametersStartAtTheirDefaults)
{
    struct ParameterCase
    {
        const char* name;
        float value;
        const char* text;
    };

    const ParameterCase cases[] = {
        { "Enable", 1.0f, "On" },
        { "dbPhase1", 0.0f, "0.00" },
        { "dbPhase2", 0.0f, "0.00" },
        { "dbPhase3", 0.0f, "0.00" },
    };

    // Asserted first so the loop's four indices are valid for parameter().
    ASSERT_EQ (plugin->getParameters().size(), static_cast<int> (std::size (cases)));

    for (int i = 0; i < static_cast<int> (std::size (cases)); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (parameter (i).getName (64), cases[i].name);
        EXPECT_EQ (parameter (i).getValue(), cases[i].value);
        // The default texts follow the values: Enable at 1.0 reads On, a gain of 0 reads 0.00.
        EXPECT_EQ (parameter (i).getCurrentValueAsText(), cases[i].text);
    }
}

TEST_F (HostedPlugin, GainsSnapToThousandthsClampAndShowTwoDecimals)
{
    struct GainCase
    {
        float set;
        float stored;
        const char* text;
    };

    // The stored value is the setting rounded to the nearest thousandth and clamped to 0..1, and
    // the text is that value to two decimals: 0.12345 stores 0.123 and shows 0.12, 0.678 shows
    // 0.68, 1.7 stores 1.0 and -0.2 stores 0.0.
    const GainCase cases[] = {
        { 0.12345f, 0.123f, "0.12" }, { 0.678f, 0.678f, "0.68" }, // rounded, not cut off
        { 0.5f, 0.5f, "0.50" },       { 1.0f, 1.0f, "1.00" },     { 1.7f, 1.0f, "1.00" }, { -0.2f, 0.0f, "0.00" },
    };

    // All three gains share these rules, so every case runs on each gain in turn, one after
    // another on the same instance.
    for (const int index : { phase1Index, phase2Index, phase3Index })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "parameter " << index << " set to " << c.set);

            parameter (index).setValue (c.set);
            // A tolerance is needed because a thousandth step such as 0.123 has no exact float.
            EXPECT_NEAR (parameter (index).getValue(), c.stored, 1.0e-6f);
            EXPECT_EQ (parameter (index).getCurrentValueAsText(), c.text);
        }
    }
}

//==============================================================================
TEST_F (HostedPlugin, OffersMonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;

    struct LayoutCase
    {
        const char* name;
        Set set;
        bool supported;
    };

    // Each set is tried on input and output alike; the sets with more than two channels must be
    // refused.
    const LayoutCase cases[] = {
        { "mono", Set::mono(), true },
        { "stereo", Set::stereo(), true },
        { "LCR", Set::createLCR(), false },
        { "5.1", Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.set);
        layout.outputBuses.add (c.set);

        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported) << c.name;
    }
}

// With a mono layout the plug-in processes channel 0 only: a second channel in the host's buffer
// passes through untouched. Switching back to stereo processes both again. The layout reaches the
// plug-in as a speaker arrangement each time the host prepares it.
TEST_F (HostedPlugin, SwitchingBetweenMonoAndStereoAppliesTheLayoutEveryTime)
{
    // The third gain alone at 1 gives the two-sample response 3, -2 to an impulse, short enough to
    // fit one 8-sample block.
    setParameters (1.0f, 0.0f, 0.0f, 1.0f);

    const std::vector<float> impulse{ 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const std::vector<float> response{ 3.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    // Rounds alternate, even ones mono, so the layout changes 40 times, each time from the other
    // one.
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        const bool isMono = round % 2 == 0;
        const auto set = isMono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        // The layout is changed only while released, then prepareToPlay hands it to the plug-in;
        // the channel count is checked before any audio runs.
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setChannelLayoutOfBus (true, 0, set));
        ASSERT_TRUE (plugin->setChannelLayoutOfBus (false, 0, set));
        plugin->prepareToPlay (44100.0, 64);

        ASSERT_EQ (plugin->getTotalNumOutputChannels(), set.size());

        // The buffer always has two channels, so in mono the second is a spare channel the host
        // holds and must come back as the unprocessed impulse.
        juce::AudioBuffer<float> buffer (2, static_cast<int> (impulse.size()));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, impulse[static_cast<size_t> (i)]);

        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);

        const auto& channel1Expected = isMono ? impulse : response;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), response[static_cast<size_t> (i)]) << "channel 0, sample " << i;
            EXPECT_EQ (buffer.getSample (1, i), channel1Expected[static_cast<size_t> (i)]) << "channel 1, sample " << i;
        }
    }
}

//==============================================================================
struct ResponseCase
{
    const char* name;
    float enable, phase1, phase2, phase3;
    std::vector<float> input;
    std::vector<float> expected;
};

std::vector<float> impulse (size_t length)
{
    std::vector<float> v (length, 0.0f);
    v[0] = 1.0f;
    return v;
}

std::vector<float> padded (std::vector<float> v, size_t length, float value)
{
    v.resize (length, value);
    return v;
}

const std::vector<float> arbitrary{ 0.25f, -0.5f, 0.75f, 0.125f, -1.0f, 0.3f, -0.7f, 0.0f, 0.9f, -0.05f, 0.6f, -0.4f };

// Single-band rows are impulse responses with one gain at 1; the all-bands rows add each band's
// difference from the dry impulse to it: 1 + (3 - 1) + (2 - 1) + (1.5 - 1) = 4.5, then -2 + 0 +
// 0.5 = -1.5. A constant input settles back to 1 (4.5, 3, 1.5, 1), and the alternating input
// through the third band gives 3, then -3 - 2 = -5, then 3 + 2 = 5.
const ResponseCase responseCases[] = {
    { "Phase3Impulse", 1, 0, 0, 1, impulse (12), padded ({ 3.0f, -2.0f }, 12, 0.0f) },
    { "Phase2Impulse", 1, 0, 1, 0, impulse (12), padded ({ 2.0f, 0.0f, -1.0f }, 12, 0.0f) },
    { "Phase1Impulse", 1, 1, 0, 0, impulse (12), padded ({ 1.5f, 0.5f, -0.5f, -0.5f }, 12, 0.0f) },
    { "AllBandsImpulse", 1, 1, 1, 1, impulse (12), padded ({ 4.5f, -1.5f, -1.5f, -0.5f }, 12, 0.0f) },
    { "AllBandsConstant", 1, 1, 1, 1, std::vector<float> (12, 1.0f), padded ({ 4.5f, 3.0f, 1.5f }, 12, 1.0f) },
    { "Phase3Alternating",
      1,
      0,
      0,
      1,
      { 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1 },
      { 3, -5, 5, -5, 5, -5, 5, -5, 5, -5, 5, -5 } },
    { "ZeroGainsPassThrough", 1, 0, 0, 0, arbitrary, arbitrary },
    { "DisabledPassesThrough", 0, 1, 1, 1, arbitrary, arbitrary },
};

// Keeps test names and failure messages readable.
void PrintTo (const ResponseCase& c, std::ostream* os) { *os << c.name; }

// Combines the fixture's instance with a ResponseCase parameter; each case runs once for each
// split below.
class HostedResponse : public HostedPlugin, public ::testing::WithParamInterface<ResponseCase>
{
};

TEST_P (HostedResponse, MatchesWhateverTheBlockLengths)
{
    const auto& c = GetParam();

    // Each split needs a fresh instance: the filter memory carries over between blocks.
    const std::vector<std::vector<int>> splits{ { 64 }, { 1 }, { 2, 3, 1 }, { 5, 7 } };

    for (const auto& split : splits)
    {
        SCOPED_TRACE (testing::Message() << "first block length " << split.front());

        // Replaces the fixture's instance, so no filter memory from a previous split reaches this
        // one.
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        setParameters (c.enable, c.phase1, c.phase2, c.phase3);
        plugin->prepareToPlay (44100.0, 64);

        EXPECT_EQ (processInBlocks (*plugin, c.input, split), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedResponse, ::testing::ValuesIn (responseCases),
                          [] (const ::testing::TestParamInfo<ResponseCase>& testInfo)
                          { return std::string (testInfo.param.name); });

// A host may prepare for blocks larger than the plug-in converts at once; a response that
// straddles the plug-in's internal slices must come out the same.
TEST_F (HostedPlugin, LargeBlocksMatchTheImpulseResponseAcrossInternalSlices)
{
    constexpr int length = 40000;
    setParameters (1.0f, 1.0f, 1.0f, 1.0f);
    // Prepared for the whole 40000-sample buffer so that it goes to the plug-in in one
    // processBlock call.
    plugin->prepareToPlay (44100.0, length);

    std::vector<float> input (length, 0.0f);
    std::vector<float> expected (length, 0.0f);
    const std::vector<float> response{ 4.5f, -1.5f, -1.5f, -0.5f };

    // Each impulse sits two samples before a power of two, so its four-sample response 4.5, -1.5,
    // -1.5, -0.5 spans that boundary; the impulses lie far enough apart that the responses never
    // overlap and the expected output is just their copies.
    for (const size_t position : { size_t{ 0 }, size_t{ 2046 }, size_t{ 4094 }, size_t{ 16382 }, size_t{ 32766 } })
    {
        input[position] = 1.0f;
        for (size_t i = 0; i < response.size(); ++i)
            expected[position + i] = response[i];
    }

    EXPECT_EQ (processInOneBlock (*plugin, input), expected);
}

// Switching off passes audio through and freezes the filter memory; switching on again continues
// from the memory as it was at the switch-off.
TEST_F (HostedPlugin, DisablingFreezesTheFilterMemory)
{
    setParameters (1.0f, 1.0f, 1.0f, 1.0f);
    plugin->prepareToPlay (44100.0, 64);

    // One sample in yields only the first value of the response; the rest, -1.5, -1.5, -0.5, is
    // still to come.
    EXPECT_EQ (processInOneBlock (*plugin, { 1.0f }), std::vector<float> ({ 4.5f }));

    parameter (enableIndex).setValue (0.0f);
    const std::vector<float> whileOff{ 0.25f, -0.75f, 0.5f, 1.0f, -1.0f };
    // While off the input comes back unchanged and none of it reaches the memory, as the next step
    // shows.
    EXPECT_EQ (processInOneBlock (*plugin, whileOff), whileOff);

    parameter (enableIndex).setValue (1.0f);
    // Silence after switching on again yields exactly the rest of the first impulse's response,
    // then zeros.
    EXPECT_EQ (processInOneBlock (*plugin, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
               std::vector<float> ({ -1.5f, -1.5f, -0.5f, 0.0f, 0.0f }));
}

//==============================================================================
std::vector<unsigned char> chunkFor (const std::string& attributes)
{
    // Builds the chunk as a VST2 host receives it: the four magic bytes, the XML's length in four
    // bytes low byte first, the XML, and a zero byte that the length leaves out.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS " + attributes + "/>";
    const auto size = static_cast<unsigned int> (xml.size());

    std::vector<unsigned char> chunk{ 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        chunk.push_back (static_cast<unsigned char> ((size >> shift) & 0xff));

    chunk.insert (chunk.end(), xml.begin(), xml.end());
    chunk.push_back (0);
    return chunk;
}

std::vector<unsigned char> getChunk (juce::AudioPluginInstance& plugin, bool isPreset)
{
    juce::MemoryBlock block;
    // isPreset picks the program chunk over the bank chunk; a failed call fails the current test,
    // and the bytes the block holds are returned all the same.
    EXPECT_TRUE (FrameworkCompat::getVst2ChunkData (&plugin, block, isPreset));

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

TEST_F (HostedPlugin, NewInstanceSavesTheDefaultSettings)
{
    const auto expected = chunkFor (R"(dbEnable="1" dbParam1="0.0" dbParam2="0.0" dbParam3="0.0")");
    // 4 magic bytes, 4 length bytes, 116 characters of XML and the trailing zero make 125.
    ASSERT_EQ (expected.size(), 125u);

    // A new instance gives the same bytes whether the host asks for a bank or a program.
    EXPECT_EQ (getChunk (*plugin, false), expected) << "bank";
    EXPECT_EQ (getChunk (*plugin, true), expected) << "program";
}

TEST_F (HostedPlugin, ChunkRestoresTheSettingsIntoAnotherInstance)
{
    // The saved gains keep at least one decimal: 1 is written 1.0 and 0.25 stays 0.25.
    const auto expected = chunkFor (R"(dbEnable="0" dbParam1="0.25" dbParam2="0.5" dbParam3="1.0")");
    setParameters (0.0f, 0.25f, 0.5f, 1.0f);

    // Both kinds of chunk hold the same bytes; each is restored into its own fresh instance and
    // must carry all four settings across.
    for (const bool isPreset : { false, true })
    {
        SCOPED_TRACE (isPreset ? "program" : "bank");

        const auto chunk = getChunk (*plugin, isPreset);
        EXPECT_EQ (chunk, expected);

        auto restored = loadPlugin();
        ASSERT_NE (restored, nullptr);
        ASSERT_TRUE (FrameworkCompat::setVst2ChunkData (restored.get(), chunk.data(), static_cast<int> (chunk.size()),
                                                        isPreset));

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (restored->getParameters()[i]->getValue(), parameter (i).getValue()) << "parameter " << i;

        // Whichever way it was restored, both kinds of chunk now hold the restored settings.
        EXPECT_EQ (getChunk (*restored, false), chunk);
        EXPECT_EQ (getChunk (*restored, true), chunk);
    }
}

// A value with no exact float at a thousandth step still comes back as the same stored value.
TEST_F (HostedPlugin, ChunkRoundTripKeepsInexactGainsExactly)
{
    // 0.123 and 0.999 are thousandth steps no float holds exactly; equal values after the round
    // trip show the saved text restores the very float the original stored.
    setParameters (1.0f, 0.75f, 0.123f, 0.999f);
    const auto chunk = getChunk (*plugin, false);

    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (
        FrameworkCompat::setVst2ChunkData (restored.get(), chunk.data(), static_cast<int> (chunk.size()), false));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getValue(), parameter (i).getValue()) << "parameter " << i;
}
} // namespace
} // namespace glimmerbox_host

// The saved chunk: its exact bytes, what a restore accepts, and what it must refuse.

#include "state/StateChunk.h"
#include "TestHelpers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace glimmerbox_test;

namespace
{
// Declaration written in front of every saved element, trailing space included; settingsXml and
// the damaged-chunk cases reuse it.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Builds the element with the writer's exact attribute order and quoting, so that chunks can be
// compared as whole strings; the attribute names dbParam1 to dbParam3 differ from the parameter
// IDs.
std::string settingsXml (const std::string& enable, const std::string& p1, const std::string& p2, const std::string& p3)
{
    return declaration + "<MYPLUGINSETTINGS dbEnable=\"" + enable + "\" dbParam1=\"" + p1 + "\" dbParam2=\"" + p2 +
           "\" dbParam3=\"" + p3 + "\"/>";
}

// "VC2!", the text length (little endian), the text, a terminating zero.
std::string makeChunk (const std::string& xml, std::uint32_t lengthField)
{
    std::string chunk = "VC2!";
    // Four bytes, low byte first: a length of 116 becomes 0x74, 0, 0, 0.
    for (int shift = 0; shift < 32; shift += 8)
        chunk += static_cast<char> ((lengthField >> shift) & 0xffu);
    chunk += xml;
    // The terminating zero is not counted in the length field.
    chunk += '\0';
    return chunk;
}

// The length field matches the text, as in a chunk the processor writes itself.
std::string makeChunk (const std::string& xml) { return makeChunk (xml, static_cast<std::uint32_t> (xml.size())); }

std::string chunkOf (GlimmerboxAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::string xmlTextOf (const std::string& chunk)
{
    // Drops the 8-byte header and the final zero; a chunk of 9 bytes or fewer gives an empty
    // string. The 125-byte default chunk yields its 116-byte text.
    return chunk.size() > 9 ? chunk.substr (8, chunk.size() - 9) : std::string();
}

void restore (GlimmerboxAudioProcessor& p, const std::string& chunk)
{
    // The size is cast to int because setStateInformation takes an int.
    p.setStateInformation (chunk.data(), static_cast<int> (chunk.size()));
}

// The four normalised values, bitwise.
std::array<std::uint32_t, 4> snapshot (GlimmerboxAudioProcessor& p)
{
    // Normalised values compared bitwise, so "nothing changed" also excludes a change in the last
    // bit.
    const auto& params = p.getParameters();
    return { bitsOf (params[0]->getValue()), bitsOf (params[1]->getValue()), bitsOf (params[2]->getValue()),
             bitsOf (params[3]->getValue()) };
}

void setNonDefaults (GlimmerboxAudioProcessor& p)
{
    enableOf (p).setValueNotifyingHost (0.0f);
    setGains (p, 0.25f, 0.5f, 0.75f);
}

// Counts change notifications and keeps the last value for each parameter index, and counts
// gesture begins and ends together, so a test can show that a restore sends each parameter once
// and starts no gesture.
struct ChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++changes[index];
        lastValue[index] = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    std::map<int, int> changes;
    std::map<int, float> lastValue;
    int gestures = 0;
};
} // namespace

//==============================================================================
TEST (State, FreshInstanceWritesTheDefaultChunk)
{
    GlimmerboxAudioProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);

    // 125 bytes: 4 of magic, 4 of length (116, written as 0x74), 116 of text and 1 zero.
    const std::string expected = std::string ("VC2!") + '\x74' + '\0' + '\0' + '\0' +
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" "
                                 "dbParam1=\"0.0\" dbParam2=\"0.0\" dbParam3=\"0.0\"/>" +
                                 '\0';
    ASSERT_EQ (expected.size(), 125u);
    ASSERT_EQ (block.getSize(), 125u);
    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), expected);
}

TEST (State, ChunkCarriesAllFourValues)
{
    GlimmerboxAudioProcessor p;
    enableOf (p).setValueNotifyingHost (0.0f);
    setGains (p, 0.25f, 0.5f, 1.0f);

    const auto chunk = chunkOf (p);
    EXPECT_EQ (xmlTextOf (chunk), settingsXml ("0", "0.25", "0.5", "1.0"));
    // Header and zero must be exactly what makeChunk derives from the text, so the length field
    // equals the text size.
    EXPECT_EQ (makeChunk (xmlTextOf (chunk)), chunk);

    juce::MemoryBlock programState;
    p.getCurrentProgramStateInformation (programState);
    // The program-state entry point must give the same bytes as the full state.
    EXPECT_EQ (std::string (static_cast<const char*> (programState.getData()), programState.getSize()), chunk);
}

// Gains are written as the double value of the stored float, in full.
TEST (State, GainTexts)
{
    // Values exact in binary keep a short form with at least one decimal, such as "0.0", "0.5" and
    // "0.25"; the others print every digit of the widened double, so 0.123f appears as
    // 0.1230000033974648.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.0" },
        { 1.0f, "1.0" },
        { 0.5f, "0.5" },
        { 0.25f, "0.25" },
        { 0.123f, "0.1230000033974648" },
        { 0.05f, "0.05000000074505806" },
        { 0.75f, "0.7500000596046448" },
        { 0.001f, "0.001000000047497451" },
    };

    for (const auto& [value, text] : cases)
    {
        GlimmerboxAudioProcessor p;
        setGains (p, value, value, value);
        EXPECT_EQ (xmlTextOf (chunkOf (p)), settingsXml ("1", text, text, text)) << value;
    }
}

TEST (State, EveryGainStepAndBothSwitchStatesSurviveARoundTrip)
{
    GlimmerboxAudioProcessor source, target;

    // k walks all 1001 steps on the first gain; the shifted and reversed steps make the other two
    // gains also see every step, in different orders.
    for (int k = 0; k <= 1000; ++k)
    {
        const int steps[] = { k, (k + 333) % 1001, 1000 - k };
        for (int i = 0; i < 3; ++i)
        {
            auto* gain = source.getParameters()[i + 1];
            gain->setValueNotifyingHost (static_cast<float> (steps[i] * 0.001));
        }
        enableOf (source).setValueNotifyingHost (k % 2 == 0 ? 1.0f : 0.0f);
        // Checks that step k * 0.001 snaps to gainStep (k), which the comparisons below rely on.
        ASSERT_EQ (gainOf (source, 1).get(), gainStep (k));

        const auto chunk = chunkOf (source);
        // One target is reused across all steps, so each restore must overwrite everything the
        // previous one set.
        restore (target, chunk);

        ASSERT_EQ (enableOf (target).get(), k % 2 == 0) << k;
        ASSERT_EQ (gainOf (target, 1).get(), gainOf (source, 1).get()) << k;
        ASSERT_EQ (gainOf (target, 2).get(), gainOf (source, 2).get()) << k;
        ASSERT_EQ (gainOf (target, 3).get(), gainOf (source, 3).get()) << k;
        // Saving right after a restore gives the same bytes, so a load and save cycle does not
        // drift.
        ASSERT_EQ (chunkOf (target), chunk) << k;
    }
}

namespace
{
struct DamagedChunk
{
    std::string name;
    std::string bytes;
    bool negativeSize = false; // the host passes a size below zero
    // Passes a null pointer with the size of bytes.
    bool nullData = false;
};

// Chunks that must be refused as a whole.
std::vector<DamagedChunk> damagedChunks()
{
    const auto validXml = settingsXml ("1", "0.1", "0.2", "0.3");
    const auto valid = makeChunk (validXml);
    std::vector<DamagedChunk> cases;

    // Every prefix from empty up to the full 8-byte header, with no text after it.
    for (int n = 0; n <= 8; ++n)
        cases.push_back ({ "first " + std::to_string (n) + " bytes", valid.substr (0, (size_t)n) });

    auto wrongMagic = valid;
    // Changes only the last magic byte.
    wrongMagic[3] = '?';
    cases.push_back ({ "wrong magic", wrongMagic });
    cases.push_back ({ "length 0", makeChunk (validXml, 0) });
    // These two length fields have the top bit set, so read as signed 32-bit values they are
    // negative.
    cases.push_back ({ "length -1", makeChunk (validXml, 0xffffffffu) });
    cases.push_back ({ "length most negative", makeChunk (validXml, 0x80000000u) });
    cases.push_back ({ "not XML", makeChunk ("this is not a saved state at all") });
    cases.push_back ({ "empty text", makeChunk ("") });
    cases.push_back ({ "declaration only", makeChunk (declaration) });
    cases.push_back ({ "another tag", makeChunk (declaration + "<OTHERSETTINGS dbEnable=\"1\" dbParam1=\"0.1\"/>") });
    cases.push_back (
        { "longer tag", makeChunk (declaration + "<MYPLUGINSETTINGSX dbEnable=\"1\" dbParam1=\"0.1\"/>") });
    // Text cut short at every point (a chunk saved half-way); JUCE's parser accepts some of these
    // (an unclosed attribute value, a missing "/>") as a complete element.
    for (size_t n = 1; n < validXml.size(); ++n)
        cases.push_back ({ "text cut to " + std::to_string (n) + " bytes: " + validXml.substr (0, n),
                           makeChunk (validXml.substr (0, n)) });
    // Cut ten bytes short, ending inside the text, while the length field still claims the full
    // text.
    cases.push_back ({ "truncated chunk", valid.substr (0, valid.size() - 10) });
    cases.push_back (
        { "unclosed element", makeChunk (declaration + "<MYPLUGINSETTINGS dbEnable=\"1\" dbParam1=\"0.1\">") });
    // Found by fuzzing: the framework's parser never returns on a processing instruction followed
    // by text inside an element, and steps past the end of text that ends mid-way through a
    // multi-byte UTF-8 sequence.
    cases.push_back ({ "processing instruction then text",
                       makeChunk ("<MYPLUGINSETTINGS dbEnable=\"0\" dbParam1=\"0.5\"><?pi?>text</MYPLUGINSETTINGS>") });
    cases.push_back ({ "text ends inside a UTF-8 sequence", makeChunk ("<MYPLUGINSETTINGS dbEnable=\"0\"/>\xcb") });
    cases.push_back ({ "invalid UTF-8", makeChunk ("<MYPLUGINSETTINGS dbEnable=\"0\" dbParam1=\"0.5\xff\xff\"/>") });
    cases.push_back ({ "negative size", valid, true });
    cases.push_back ({ "null data", valid, false, true });
    return cases;
}
} // namespace

//==============================================================================
TEST (State, BrokenChunksChangeNothing)
{
    for (const auto& c : damagedChunks())
    {
        SCOPED_TRACE (c.name);
        // Both restore entry points must refuse the same chunks.
        for (const bool programEntry : { false, true })
        {
            GlimmerboxAudioProcessor p;
            setNonDefaults (p);
            const auto before = snapshot (p);
            // The listener is added after setNonDefaults, so it counts only notifications caused
            // by the restore.
            ChangeCounter counter;
            p.addListener (&counter);

            const void* data = c.nullData ? nullptr : c.bytes.data();
            const int size = c.negativeSize ? -1 : (int)c.bytes.size();
            if (programEntry)
                p.setCurrentProgramStateInformation (data, size);
            else
                p.setStateInformation (data, size);

            EXPECT_EQ (snapshot (p), before);
            // A refused chunk must not even re-send unchanged values, unlike an accepted one.
            EXPECT_TRUE (counter.changes.empty());
            p.removeListener (&counter);
        }
    }
}

// A length field larger than the bytes handed over is cut to them: put the chunk right before a
// page that may not be read, so reading past it crashes the test.
TEST (State, LengthBeyondTheDataIsCutNotReadPast)
{
    // Two pages are mapped and the second is made unreadable, so a chunk copied to the end of the
    // first has its last byte at the last readable address.
    const auto pageSize = (size_t)sysconf (_SC_PAGESIZE);
    auto* pages =
        static_cast<char*> (mmap (nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (pages, MAP_FAILED);
    ASSERT_EQ (mprotect (pages + pageSize, pageSize, PROT_NONE), 0);

    const auto xml = settingsXml ("1", "0.1", "0.2", "0.3");
    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // A length field of 100000, far beyond the bytes given, so only the size argument can bound
    // the read.
    const auto withZero = makeChunk (xml, 100000);
    // With or without the zero, the whole element is present and is accepted; cutting 20 bytes
    // from the end leaves an unfinished element, which is refused.
    const Case cases[] = {
        { "complete, with the zero", withZero, true },
        { "complete, without the zero", withZero.substr (0, withZero.size() - 1), true },
        { "cut inside the text", withZero.substr (0, withZero.size() - 20), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Placed so that the chunk ends exactly where the protected page begins.
        char* start = pages + pageSize - c.bytes.size();
        std::memcpy (start, c.bytes.data(), c.bytes.size());

        GlimmerboxAudioProcessor p;
        setNonDefaults (p);
        const auto before = snapshot (p);
        p.setStateInformation (start, (int)c.bytes.size());

        if (c.accepted)
        {
            EXPECT_TRUE (enableOf (p).get());
            // "0.1" snaps to step 100, and likewise "0.2" and "0.3" to steps 200 and 300.
            EXPECT_EQ (gainOf (p, 1).get(), gainStep (100));
            EXPECT_EQ (gainOf (p, 2).get(), gainStep (200));
            EXPECT_EQ (gainOf (p, 3).get(), gainStep (300));
        }
        else
        {
            EXPECT_EQ (snapshot (p), before);
        }
    }

    // Unmapped only when every case has run; an ASSERT failing above returns without unmapping.
    munmap (pages, 2 * pageSize);
}

//==============================================================================
TEST (State, TagIsMatchedIgnoringCase)
{
    GlimmerboxAudioProcessor p;
    setNonDefaults (p);
    // Same element as in the valid chunk, with the tag spelled in mixed case.
    restore (p, makeChunk (declaration +
                           "<myPluginSettings dbEnable=\"1\" dbParam1=\"0.1\" dbParam2=\"0.2\" dbParam3=\"0.3\"/>"));

    EXPECT_TRUE (enableOf (p).get());
    EXPECT_EQ (gainOf (p, 1).get(), gainStep (100));
    EXPECT_EQ (gainOf (p, 2).get(), gainStep (200));
    EXPECT_EQ (gainOf (p, 3).get(), gainStep (300));
}

// Missing attributes keep their values, but every parameter is re-sent so that the host's view
// is refreshed; a restore is not a user gesture.
TEST (State, PartialChunkSetsWhatItHasAndNotifiesAllFour)
{
    GlimmerboxAudioProcessor p;
    setNonDefaults (p);
    ChangeCounter counter;
    p.addListener (&counter);

    // Only dbParam2 is present.
    restore (p, makeChunk (declaration + "<MYPLUGINSETTINGS dbParam2=\"0.3\"/>"));
    p.removeListener (&counter);

    EXPECT_FALSE (enableOf (p).get());
    // The gains not named keep the values setNonDefaults gave: steps 250 and 750.
    EXPECT_EQ (gainOf (p, 1).get(), gainStep (250));
    EXPECT_EQ (gainOf (p, 2).get(), gainStep (300));
    EXPECT_EQ (gainOf (p, 3).get(), gainStep (750));

    for (int index = 0; index < 4; ++index)
    {
        // Exactly one notification each, carrying the value now stored.
        EXPECT_EQ (counter.changes[index], 1) << "parameter " << index;
        EXPECT_EQ (counter.lastValue[index], p.getParameters()[index]->getValue()) << "parameter " << index;
    }
    EXPECT_EQ (counter.changes.size(), 4u);
    // Begin and end share one counter, so zero means neither was sent.
    EXPECT_EQ (counter.gestures, 0);
}

struct ValueCase
{
    const char* text;
    // Expected state of the switch when this text is the only attribute.
    bool enableOn;     // for dbEnable
    // Step each gain should snap to when this text is the only attribute.
    int gainStepValue; // for the gains
};

class ChunkValues : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P (ChunkValues, AreReadSafely)
{
    const auto& c = GetParam();

    {
        GlimmerboxAudioProcessor p;
        enableOf (p).setValueNotifyingHost (c.enableOn ? 0.0f : 1.0f); // start from the other state
        restore (p, makeChunk (declaration + "<MYPLUGINSETTINGS dbEnable=\"" + c.text + "\"/>"));
        EXPECT_EQ (enableOf (p).get(), c.enableOn);
        const auto stored = static_cast<juce::AudioProcessorParameter*> (&enableOf (p))->getValue();
        EXPECT_TRUE (std::isfinite (stored)) << stored;
    }

    for (const char* attribute : { "dbParam1", "dbParam2", "dbParam3" })
    {
        GlimmerboxAudioProcessor p;
        setGains (p, 0.5f, 0.5f, 0.5f);
        restore (p, makeChunk (declaration + "<MYPLUGINSETTINGS " + attribute + "=\"" + c.text + "\"/>"));

        // The character at position 7 of "dbParamN" is N, so dbParam1 maps to index 1, after
        // dbEnable at index 0.
        const auto index = (attribute[7] - '1') + 1;
        const auto* gain = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[index]);
        // Compared bitwise against the grid value, so every read, including NaN or overflow, must
        // end on an exact step.
        EXPECT_EQ (bitsOf (gain->get()), bitsOf (gainStep (c.gainStepValue))) << attribute << " = " << gain->get();

        // Whatever was read, the audio stays finite.
        Channels<float> block (2, std::vector<float> (64, 0.5f));
        block[0][3] = -1.0f;
        process (p, block);
        for (auto& channel : block)
            for (auto v : channel)
                ASSERT_TRUE (std::isfinite (v)) << attribute;
    }
}

// Traces: "0.7" turns the switch on and snaps a gain to step 700; "0.12345" gives step 123; "1.5"
// and "1e300" clamp to on and 1000; non-numbers, NaN, both infinities, "1e999" and "-1e999" give
// off and 0.
INSTANTIATE_TEST_SUITE_P (State, ChunkValues,
                          ::testing::Values (ValueCase{ "1", true, 1000 }, ValueCase{ "0", false, 0 },
                                             ValueCase{ "0.7", true, 700 }, ValueCase{ "0.3", false, 300 },
                                             ValueCase{ "abc", false, 0 }, ValueCase{ "1.5", true, 1000 },
                                             ValueCase{ "0.12345", false, 123 }, ValueCase{ "-0.5", false, 0 },
                                             ValueCase{ "nan", false, 0 }, ValueCase{ "NaN", false, 0 },
                                             ValueCase{ "inf", false, 0 }, ValueCase{ "-inf", false, 0 },
                                             ValueCase{ "1e999", false, 0 }, ValueCase{ "-1e999", false, 0 },
                                             ValueCase{ "1e300", true, 1000 }, ValueCase{ "-1e300", false, 0 }));

//==============================================================================
// The chunk format on its own: values in, bytes out; bytes in, values or nothing out.
namespace
{
// Bitwise view of all four values, so a NaN, or a +0 where -0 is expected, fails the comparison.
std::array<std::uint32_t, 4> bitsOf (const StateValues& v)
{
    return { glimmerbox_test::bitsOf (v[0]), glimmerbox_test::bitsOf (v[1]), glimmerbox_test::bitsOf (v[2]),
             glimmerbox_test::bitsOf (v[3]) };
}

std::string toString (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Calls the reader directly with the chunk's unsigned size, bypassing the processor.
std::optional<StateValues> read (const std::string& chunk, const StateValues& current)
{
    return readStateChunk (chunk.data(), chunk.size(), current);
}

// Differs from every value the tables below expect to read.
const StateValues unusedCurrent{ 0.0f, 0.25f, 0.5f, 0.75f };
} // namespace

TEST (StateChunk, EveryGainStepAndBothSwitchStatesWriteTheProcessorsBytesAndReadBack)
{
    GlimmerboxAudioProcessor p;

    for (const bool on : { true, false })
    {
        enableOf (p).setValueNotifyingHost (on ? 1.0f : 0.0f);
        for (int k = 0; k <= 1000; ++k)
        {
            const int steps[] = { k, (k + 333) % 1001, 1000 - k };
            // The switch is written as exactly 1 or 0.
            const StateValues values{ on ? 1.0f : 0.0f, gainStep (steps[0]), gainStep (steps[1]), gainStep (steps[2]) };
            setGains (p, values[1], values[2], values[3]);

            const auto written = toString (writeStateChunk (values));
            // The standalone writer must produce the very bytes the processor saves for the same
            // values.
            ASSERT_EQ (written, chunkOf (p)) << "on " << on << ", step " << k;

            // unusedCurrent differs from every value here, so a value that fell back to the
            // current one would fail the next check.
            const auto readBack = read (written, unusedCurrent);
            ASSERT_TRUE (readBack.has_value()) << "on " << on << ", step " << k;
            ASSERT_EQ (bitsOf (*readBack), bitsOf (values)) << "on " << on << ", step " << k;
        }
    }
}

TEST (StateChunk, DamagedChunksReadAsNothing)
{
    for (const auto& c : damagedChunks())
    {
        if (c.negativeSize) // the reader takes an unsigned size
            continue;

        const void* data = c.nullData ? nullptr : c.bytes.data();
        // A null pointer with a nonzero size must also read as nothing.
        EXPECT_FALSE (readStateChunk (data, c.bytes.size(), unusedCurrent).has_value()) << c.name;
    }
}

// The reader hands back the numbers as written, unclamped: the parameters clamp and snap them.
TEST (StateChunk, ReaderValues)
{
    struct Case
    {
        const char* name;
        std::string element;
        StateValues expected;
    };
    // Traces: tag case is ignored but attribute case is not; the first of two equal attributes
    // wins; hexadecimal, non-finite and exponent-overflowing texts read as 0 rather than keeping
    // the current value; "1e300" reads as 1, and "-1e300" and "1e-300" as 0.
    const Case cases[] = {
        { "numbers as written",
          R"(<MYPLUGINSETTINGS dbEnable="0.7" dbParam1="0.12345" dbParam2="1.5" dbParam3="-0.5"/>)",
          { 0.7f, 0.12345f, 1.5f, -0.5f } },
        { "missing attributes keep the current values",
          R"(<MYPLUGINSETTINGS dbParam2="0.3"/>)",
          { unusedCurrent[0], unusedCurrent[1], 0.3f, unusedCurrent[3] } },
        { "tag in another case",
          R"(<myPluginSettings dbEnable="1" dbParam1="0.1" dbParam2="0.2" dbParam3="0.3"/>)",
          { 1.0f, 0.1f, 0.2f, 0.3f } },
        { "attribute names are case-sensitive",
          R"(<MYPLUGINSETTINGS DBENABLE="1" dbparam1="0.1" dbParam2="0.2"/>)",
          { unusedCurrent[0], unusedCurrent[1], 0.2f, unusedCurrent[3] } },
        { "the first of two equal attributes",
          R"(<MYPLUGINSETTINGS dbParam1="0.1" dbParam1="0.9"/>)",
          { unusedCurrent[0], 0.1f, unusedCurrent[2], unusedCurrent[3] } },
        { "children and text are ignored",
          R"(<MYPLUGINSETTINGS dbEnable="1"><dbParam1>0.9</dbParam1>text</MYPLUGINSETTINGS>)",
          { 1.0f, unusedCurrent[1], unusedCurrent[2], unusedCurrent[3] } },
        { "leading number of a text",
          R"(<MYPLUGINSETTINGS dbEnable=" 1x" dbParam1=" 0.25 dB" dbParam2="+0.5e0"/>)",
          { 1.0f, 0.25f, 0.5f, unusedCurrent[3] } },
        { "no number, hexadecimal, not finite",
          R"(<MYPLUGINSETTINGS dbEnable="abc" dbParam1="0x1p-1" dbParam2="nan" dbParam3="0.1e80696046448"/>)",
          { 0.0f, 0.0f, 0.0f, 0.0f } },
        { "too large for a float",
          R"(<MYPLUGINSETTINGS dbEnable="1e300" dbParam1="-1e300" dbParam2="1e-300"/>)",
          { 1.0f, 0.0f, 0.0f, unusedCurrent[3] } },
    };

    for (const auto& c : cases)
    {
        const auto values = read (makeChunk (declaration + c.element), unusedCurrent);
        // ASSERT, since the next line dereferences the result.
        ASSERT_TRUE (values.has_value()) << c.name;
        EXPECT_EQ (bitsOf (*values), bitsOf (c.expected)) << c.name;
    }
}

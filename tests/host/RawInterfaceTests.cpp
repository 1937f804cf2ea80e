// The plug-in seen directly at the VST2 binary interface, below JUCE's hosting layer: the effect
// record, the dispatcher answers a host relies on, and speaker arrangements with the fixed
// eight-speaker layout every VST2 host uses.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The same bridge header the plug-in and JUCE's host are built with: FST names, fixed layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}
#pragma GCC diagnostic pop

// The arrangement is a header followed by a fixed array of eight speaker entries. Pinning its byte
// size makes a mismatched header fail at compile time instead of shifting every field the plug-in
// and host exchange.
static_assert (sizeof (Vst2::VstSpeakerArrangement) == 904, "hosts pass eight-speaker arrangements");

namespace
{
using Vst2::VstIntPtr;

// Answers the host-version query with 2400 and every other opcode with 0. Any call the plug-in
// makes back to the host beyond that version query gets nothing.
VstIntPtr minimalHostCallback (Vst2::AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == Vst2::audioMasterVersion ? 2400 : 0;
}

// One plug-in instance opened through the binary's entry point, as a VST2 host does.
class RawPlugin
{
public:
    // On any failure the constructor stores a reason in loadError and leaves effect null, so
    // callers must check effect first. A loaded library is kept even when no effect comes back,
    // and the destructor unloads it.
    RawPlugin()
    {
        library = dlopen (GLIMMERBOX_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            loadError = dlerror();
            return;
        }

        void* symbol = dlsym (library, "VSTPluginMain");
        if (symbol == nullptr)
        {
            loadError = "the binary exports no VSTPluginMain";
            return;
        }

        using EntryPoint = Vst2::AEffect* (*)(Vst2::audioMasterCallback);
        EntryPoint entry = nullptr;
        // dlsym yields an object pointer, and converting that to a function pointer is only
        // conditionally supported in C++. Copying the bytes avoids the cast.
        std::memcpy (&entry, &symbol, sizeof (entry));

        effect = entry (&minimalHostCallback);
        if (effect == nullptr)
        {
            loadError = "VSTPluginMain returned no effect";
            return;
        }

        // The effect is opened before any test dispatches to it, the order a host follows after
        // the entry point returns.
        dispatch (Vst2::effOpen);
    }

    // The effect is closed before the library is unloaded, so the plug-in's code is still mapped
    // when it handles effClose.
    ~RawPlugin()
    {
        close();
        if (library != nullptr)
            dlclose (library);
    }

    // Dereferences effect without a check, so it must not be called after close() or after a
    // failed load.
    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The plug-in writes into a zeroed 256-byte buffer. strnlen bounds the result to that buffer
    // even if no terminator is written, so a 10-character name gives a 10-character string.
    std::string getString (int opcode) const
    {
        std::array<char, 256> text{};
        dispatch (opcode, 0, 0, text.data());
        return std::string (text.data(), strnlen (text.data(), text.size()));
    }

    // Closing deletes the plug-in's side; the record must not be used afterwards.
    void close()
    {
        if (effect != nullptr)
            dispatch (Vst2::effClose);

        // Nulling effect makes a second close() send nothing, so an explicit close followed by the
        // destructor closes the plug-in once.
        effect = nullptr;
    }

    Vst2::AEffect* effect = nullptr;
    std::string loadError;

private:
    void* library = nullptr;

    RawPlugin (const RawPlugin&) = delete;
    RawPlugin& operator= (const RawPlugin&) = delete;
};

// Each test gets a freshly loaded instance. The assertion in SetUp skips the test body when
// loading failed.
class RawInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = std::make_unique<RawPlugin>();
        ASSERT_NE (plugin->effect, nullptr) << plugin->loadError;
    }

    std::unique_ptr<RawPlugin> plugin;
};

//==============================================================================
TEST_F (RawInterface, EffectRecordDescribesAStereoEffect)
{
    const auto& e = *plugin->effect;

    EXPECT_EQ (e.magic, 0x56737450);    // 'VstP'
    EXPECT_EQ (e.uniqueID, 0x57627271); // 'Wbrq'
    EXPECT_EQ (e.version, 0x10005);
    EXPECT_EQ (e.numInputs, 2);
    EXPECT_EQ (e.numOutputs, 2);
    // Four parameters, one for each attribute of the default chunk checked further down.
    EXPECT_EQ (e.numParams, 4);
    EXPECT_EQ (e.numPrograms, 1);
    EXPECT_EQ (e.initialDelay, 0);

    EXPECT_NE (e.processReplacing, nullptr);
    EXPECT_NE (e.getParameter, nullptr);
    EXPECT_NE (e.setParameter, nullptr);
}

TEST_F (RawInterface, FlagsAdvertiseEditorChunksAndSinglePrecisionOnly)
{
    // The binary interface stores the flags in 32 bits.
    const auto flags = static_cast<std::uint32_t> (plugin->effect->flags);

    // Each row names a flag bit and whether it must be set. The name goes into the failure message
    // so a failing row identifies itself.
    struct FlagCase
    {
        const char* name;
        std::uint32_t flag;
        bool expected;
    };

    const FlagCase cases[] = {
        { "HasEditor", Vst2::effFlagsHasEditor, true },
        { "CanReplacing", Vst2::effFlagsCanReplacing, true },
        { "ProgramChunks", Vst2::effFlagsProgramChunks, true },
        { "NoSoundInStop", Vst2::effFlagsNoSoundInStop, true },
        { "CanDoubleReplacing", Vst2::effFlagsCanDoubleReplacing, false },
        { "IsSynth", Vst2::effFlagsIsSynth, false },
    };

    // Only the listed bits are checked; any other bit may be set or clear.
    for (const auto& c : cases)
        EXPECT_EQ ((flags & c.flag) != 0, c.expected) << c.name;
}

TEST_F (RawInterface, DispatcherReportsIdentity)
{
    EXPECT_EQ (plugin->getString (Vst2::effGetEffectName), "Glimmerbox");
    EXPECT_EQ (plugin->getString (Vst2::effGetProductString), "Glimmerbox");
    EXPECT_EQ (plugin->getString (Vst2::effGetVendorString), "OSTRA-AUDIO");
    // The vendor version is expected to equal the version field of the effect record.
    EXPECT_EQ (plugin->dispatch (Vst2::effGetVendorVersion), 0x10005);
    EXPECT_EQ (plugin->dispatch (Vst2::effGetPlugCategory), Vst2::kPlugCategEffect);
}

TEST_F (RawInterface, RefusesEveryMidiCapability)
{
    for (const char* capability : { "receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents", "sendVstEvents",
                                    "sendVstMidiEvent", "sendVstMidiEvents" })
    {
        // For effCanDo, 1 means yes, 0 means unknown and -1 means no, so only -1 is an outright
        // refusal. The const_cast only satisfies the void* parameter.
        EXPECT_EQ (plugin->dispatch (Vst2::effCanDo, 0, 0, const_cast<char*> (capability)), -1) << capability;
    }
}

TEST_F (RawInterface, EnableParsesHostTextLikeASwitch)
{
    struct TextCase
    {
        const char* text;
        float expected;
    };

    // Words and numbers are both accepted: "2" must switch on and "0" off.
    const TextCase cases[] = {
        { "yes", 1.0f }, { "on", 1.0f },  { "true", 1.0f }, { "2", 1.0f },
        { "0", 0.0f },   { "off", 0.0f }, { "no", 0.0f },   { "false", 0.0f },
    };

    auto& e = *plugin->effect;

    for (const auto& c : cases)
    {
        // Start from the opposite state so that a text that is ignored shows up.
        e.setParameter (&e, 0, 1.0f - c.expected);
        // If the starting state cannot be set, the later checks would prove nothing, so the test
        // stops here.
        ASSERT_EQ (e.getParameter (&e, 0), 1.0f - c.expected);

        // A return of 1 means the text was accepted.
        EXPECT_EQ (plugin->dispatch (Vst2::effString2Parameter, 0, 0, const_cast<char*> (c.text)), 1) << c.text;
        EXPECT_EQ (e.getParameter (&e, 0), c.expected) << c.text;
        // The 0.5 threshold here only picks the expected display text; expected values are exactly
        // 0 or 1.
        EXPECT_EQ (plugin->getString (Vst2::effGetParamDisplay), c.expected > 0.5f ? "On" : "Off") << c.text;
    }
}

TEST_F (RawInterface, BankAndProgramChunksOfANewInstanceAreTheDefaultSettings)
{
    // Default settings are Enable on and the three gains at zero. The text, including the space
    // after the declaration, is compared byte for byte.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" "
                            "dbParam1=\"0.0\" dbParam2=\"0.0\" dbParam3=\"0.0\"/>";
    ASSERT_EQ (xml.size(), 116u);

    // 'VC2!' is followed by the XML length as four little-endian bytes (116, 0, 0, 0). The XML and
    // one terminating zero come after, giving 8 + 116 + 1 = 125 bytes.
    std::vector<unsigned char> expected{ 'V', 'C', '2', '!', 116, 0, 0, 0 };
    expected.insert (expected.end(), xml.begin(), xml.end());
    expected.push_back (0);

    // Index 0 asks for the bank and 1 for the current program. With one program both must be
    // identical.
    for (const int index : { 0, 1 }) // 0: bank, 1: current program
    {
        void* data = nullptr;
        // The plug-in points data at a buffer it owns and returns the size; the test only reads
        // that buffer.
        const auto size = plugin->dispatch (Vst2::effGetChunk, index, 0, &data);

        ASSERT_EQ (size, 125) << "index " << index;
        ASSERT_NE (data, nullptr) << "index " << index;

        const auto* bytes = static_cast<const unsigned char*> (data);
        EXPECT_EQ (std::vector<unsigned char> (bytes, bytes + size), expected) << "index " << index;
    }
}

// A host that sets the switch to any value must read back the same value after the project has
// been saved and reloaded into a new instance.
TEST (RawInterfaceState, EnableReadsBackTheSameAfterSaveAndRestore)
{
    // The values lie on both sides of 0.5 and exactly at it. By on = hostValue >= 0.5, 0.49 must
    // read back 0 and 0.5 must read back 1.
    for (const float hostValue : { 0.0f, 0.3f, 0.49f, 0.5f, 0.85f, 1.0f })
    {
        const bool on = hostValue >= 0.5f;
        std::vector<char> chunk;
        float before = -1.0f;

        {
            // The saving instance lives in this inner scope, so it is closed before the restoring
            // one opens. Its chunk is copied out first because its buffer is not used after
            // closing.
            RawPlugin saved;
            ASSERT_NE (saved.effect, nullptr) << saved.loadError;
            auto& e = *saved.effect;
            // Starting from the opposite state makes the second call a real change.
            e.setParameter (&e, 0, on ? 0.0f : 1.0f); // from the opposite state
            e.setParameter (&e, 0, hostValue);
            before = e.getParameter (&e, 0);
            EXPECT_EQ (before, on ? 1.0f : 0.0f) << hostValue;
            EXPECT_EQ (saved.getString (Vst2::effGetParamDisplay), on ? "On" : "Off") << hostValue;

            void* data = nullptr;
            const auto size = saved.dispatch (Vst2::effGetChunk, 0, 0, &data);
            ASSERT_GT (size, 0) << hostValue;
            ASSERT_NE (data, nullptr) << hostValue;
            chunk.assign (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        }

        RawPlugin restored;
        ASSERT_NE (restored.effect, nullptr) << restored.loadError;
        auto& e = *restored.effect;
        // Setting the opposite value first means a restore that ignores the chunk leaves a value
        // different from before.
        e.setParameter (&e, 0, on ? 0.0f : 1.0f); // a restore that changed nothing shows up
        // The byte count travels in value and the bytes in ptr. Index 0 marks a bank chunk,
        // matching how it was fetched.
        restored.dispatch (Vst2::effSetChunk, 0, static_cast<VstIntPtr> (chunk.size()), chunk.data());
        EXPECT_EQ (e.getParameter (&e, 0), before) << hostValue;
        EXPECT_EQ (restored.getString (Vst2::effGetParamDisplay), on ? "On" : "Off") << hostValue;
    }
}

// Three instances from the same loaded binary in one process. Defaults of 1 and 0 on each new
// round show the previous round's changes did not outlive its close.
TEST (RawInterfaceLifetime, ClosingFreesTheInstanceAndANewOneStartsFromDefaults)
{
    for (int round = 0; round < 3; ++round)
    {
        RawPlugin plugin;
        ASSERT_NE (plugin.effect, nullptr) << plugin.loadError;

        auto& e = *plugin.effect;
        EXPECT_EQ (e.getParameter (&e, 0), 1.0f) << "round " << round;
        EXPECT_EQ (e.getParameter (&e, 3), 0.0f) << "round " << round;

        // Changes must die with the instance that is closed here.
        e.setParameter (&e, 0, 0.0f);
        e.setParameter (&e, 3, 0.5f);
        plugin.close();
    }
}

//==============================================================================
// Speaker arrangements. A host owns 904-byte arrangements and passes them in; the plug-in answers
// a query with pointers to arrangements it owns, holding as many speaker entries as channels.

Vst2::VstSpeakerArrangement makeArrangement (int type, int numChannels, std::initializer_list<int> speakerTypes)
{
    // Value-initialised, so fields and speaker entries not set below are zero.
    Vst2::VstSpeakerArrangement arrangement{};
    arrangement.type = type;
    arrangement.numChannels = numChannels;

    int i = 0;
    // speakerTypes must hold at most eight entries, the size of the speakers array; callers here
    // pass at most three.
    for (const int speakerType : speakerTypes)
        arrangement.speakers[i++].type = speakerType;

    return arrangement;
}

Vst2::VstSpeakerArrangement mono() { return makeArrangement (Vst2::kSpeakerArrMono, 1, { Vst2::kSpeakerM }); }

Vst2::VstSpeakerArrangement stereo()
{
    return makeArrangement (Vst2::kSpeakerArrStereo, 2, { Vst2::kSpeakerL, Vst2::kSpeakerR });
}

// Holds copies rather than the plug-in's pointers, so the checks don't depend on the plug-in's
// storage after the call.
struct ReportedArrangements
{
    VstIntPtr result = 0;
    Vst2::VstSpeakerArrangement in{}, out{};
};

// Copies the header and then every speaker entry the header announces, as a host reads it;
// AddressSanitizer reports the copy if the plug-in's storage is smaller than it claims.
void copyArrangement (Vst2::VstSpeakerArrangement& destination, const Vst2::VstSpeakerArrangement& source)
{
    // The header is every byte before the speakers array.
    const auto header = offsetof (Vst2::VstSpeakerArrangement, speakers);
    std::memcpy (&destination, &source, header);
    // Clamping keeps the copy inside both arrangements: numChannels 2 copies two entries, and a
    // negative count copies none.
    const auto count = (size_t)std::clamp (source.numChannels, 0, 8);
    std::memcpy (destination.speakers, source.speakers, count * sizeof (Vst2::VstSpeakerProperties));
}

// Asks for the current arrangements and copies them.
ReportedArrangements queryArrangements (const RawPlugin& plugin)
{
    ReportedArrangements reported;
    Vst2::VstSpeakerArrangement* in = nullptr;
    Vst2::VstSpeakerArrangement* out = nullptr;

    // The address of in travels through value as an integer and that of out through ptr. The
    // plug-in writes pointers to arrangements it owns into both.
    reported.result = plugin.dispatch (Vst2::effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr> (&in), &out);

    // Copying only non-null pointers and expecting afterwards means a missing answer fails the
    // test but returns zeroed arrangements instead of crashing.
    if (in != nullptr)
        copyArrangement (reported.in, *in);
    if (out != nullptr)
        copyArrangement (reported.out, *out);

    EXPECT_NE (in, nullptr);
    EXPECT_NE (out, nullptr);
    return reported;
}

// Taken by value, so the plug-in gets pointers to these local copies, valid only during the call.
VstIntPtr setArrangements (const RawPlugin& plugin, Vst2::VstSpeakerArrangement in, Vst2::VstSpeakerArrangement out)
{
    return plugin.dispatch (Vst2::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr> (&in), &out);
}

// Compares only type and channel count; speaker entries are checked separately where a test needs
// them.
void expectReported (const Vst2::VstSpeakerArrangement& reported, const Vst2::VstSpeakerArrangement& expected)
{
    EXPECT_EQ (reported.type, expected.type);
    EXPECT_EQ (reported.numChannels, expected.numChannels);
}

TEST_F (RawInterface, NewInstanceReportsStereoArrangements)
{
    const auto reported = queryArrangements (*plugin);

    // A result of 1 means the query succeeded.
    EXPECT_EQ (reported.result, 1);
    expectReported (reported.in, stereo());
    expectReported (reported.out, stereo());
    EXPECT_EQ (reported.out.speakers[0].type, Vst2::kSpeakerL);
    EXPECT_EQ (reported.out.speakers[1].type, Vst2::kSpeakerR);
}

TEST_F (RawInterface, AcceptsOnlyMatchingMonoOrStereoArrangements)
{
    struct ArrangementCase
    {
        const char* name;
        Vst2::VstSpeakerArrangement in, out;
        bool accepted;
    };

    const auto threeChannels =
        makeArrangement (Vst2::kSpeakerArrUserDefined, 3, { Vst2::kSpeakerL, Vst2::kSpeakerR, Vst2::kSpeakerM });
    const auto stereoTypeWithOneChannel = makeArrangement (Vst2::kSpeakerArrStereo, 1, { Vst2::kSpeakerL });

    // Each row starts from the layout the previous row left; a refusal must leave it unchanged.
    const ArrangementCase cases[] = {
        { "mono to mono", mono(), mono(), true },
        { "mono to stereo", mono(), stereo(), false },
        { "stereo to stereo", stereo(), stereo(), true },
        { "stereo to mono", stereo(), mono(), false },
        { "three channels", threeChannels, threeChannels, false },
        { "mono to mono again", mono(), mono(), true },
        { "stereo type claiming one channel", stereoTypeWithOneChannel, stereoTypeWithOneChannel, false },
        { "stereo to mono from mono", stereo(), mono(), false },
    };

    // Tracks the layout the plug-in should report. It starts as the stereo of a new instance and
    // changes only on accepted rows.
    auto current = stereo();

    for (const auto& c : cases)
    {
        // Tags every failure in this row, including those raised inside queryArrangements.
        SCOPED_TRACE (c.name);

        // 1 means the pair was accepted, 0 refused.
        EXPECT_EQ (setArrangements (*plugin, c.in, c.out), c.accepted ? 1 : 0);

        if (c.accepted)
            current = c.out;

        const auto reported = queryArrangements (*plugin);
        EXPECT_EQ (reported.result, 1);
        expectReported (reported.in, current);
        expectReported (reported.out, current);
    }
}

TEST_F (RawInterface, RepeatedArrangementChangesStayConsistent)
{
    // One hundred alternations between mono and stereo. The assertions stop at the first round
    // whose report disagrees with the layout just set.
    for (int round = 0; round < 100; ++round)
    {
        // Even rounds ask for mono and odd rounds for stereo, so every round is a real change.
        const auto wanted = round % 2 == 0 ? mono() : stereo();
        ASSERT_EQ (setArrangements (*plugin, wanted, wanted), 1) << "round " << round;

        const auto reported = queryArrangements (*plugin);
        ASSERT_EQ (reported.result, 1) << "round " << round;
        ASSERT_EQ (reported.out.numChannels, wanted.numChannels) << "round " << round;
        ASSERT_EQ (reported.out.type, wanted.type) << "round " << round;
    }
}
} // namespace

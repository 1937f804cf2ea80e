// The CLAP build driven at its binary interface by a bare host (ClapTestHost.h), as CLAP hosts drive
// it: the entry point and factory, the parameters and their texts, values arriving as events on
// the frame they are meant for, the state through the host's streams, and what the plug-in asks of
// its host.

#include "ClapTestHost.h"

#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace glimmerbox::claptest
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t maxFrames = 512;
constexpr clap_id enableId = static_cast<clap_id> (indexOf (Parameter::enable));
constexpr clap_id phase3Id = static_cast<clap_id> (indexOf (Parameter::phase3));

using Channels = std::vector<std::vector<float>>;

Channels noise (uint32_t frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> amplitude (-0.5f, 0.5f);
    Channels channels (2, std::vector<float> (frames));
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = amplitude (random);
    return channels;
}

// "VC2!", the text's length (little endian), the settings as the plug-in writes them, a zero.
std::vector<unsigned char> chunkOf (const std::string& enable, const std::string& p1, const std::string& p2,
                                    const std::string& p3)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"" + enable +
                            "\" dbParam1=\"" + p1 + "\" dbParam2=\"" + p2 + "\" dbParam3=\"" + p3 + "\"/>";
    std::vector<unsigned char> chunk = { 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        chunk.push_back (static_cast<unsigned char> ((xml.size() >> shift) & 0xffu));
    chunk.insert (chunk.end(), xml.begin(), xml.end());
    chunk.push_back (0);
    return chunk;
}

class ClapPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        library = Library::open (GLIMMERBOX_CLAP_BINARY, error);
        ASSERT_NE (library, nullptr) << error;
        const auto descriptors = library->descriptors();
        ASSERT_FALSE (descriptors.empty());
        instance = Instance::create (*library, host, descriptors[0]->id, error);
        ASSERT_NE (instance, nullptr) << error;
        params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        ASSERT_NE (params, nullptr);
    }

    double valueOf (clap_id id) const
    {
        double value = -1.0;
        EXPECT_TRUE (params->get_value (&instance->plugin(), id, &value));
        return value;
    }

    std::string textOf (clap_id id, double value) const
    {
        char text[64] = "unchanged";
        if (! params->value_to_text (&instance->plugin(), id, value, text, sizeof (text)))
            return "(refused)";
        return text;
    }

    // Host values delivered outside processing, as a host does while the plug-in is inactive.
    void set (clap_id id, double value)
    {
        InputEvents in;
        in.addValue (id, value);
        OutputEvents out;
        instance->flush (in, out);
        EXPECT_TRUE (out.received.empty());
    }

    Host host;
    std::unique_ptr<Library> library;
    std::unique_ptr<Instance> instance;
    const clap_plugin_params_t* params = nullptr;
};

TEST_F (ClapPluginTest, DescribesAStereoAndAMonoEffect)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* layout;
        uint32_t channels;
    };
    const Expected expected[] = { { GLIMMERBOX_CLAP_ID, "Glimmerbox", "stereo", 2 },
                                  { GLIMMERBOX_CLAP_ID ".mono", "Glimmerbox (Mono)", "mono", 1 } };
    const auto descriptors = library->descriptors();
    ASSERT_EQ (descriptors.size(), std::size (expected));
    EXPECT_EQ (library->factory().get_plugin_descriptor (&library->factory(), 2), nullptr);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        const auto& descriptor = *descriptors[i];
        EXPECT_TRUE (clap_version_is_compatible (descriptor.clap_version));
        EXPECT_STREQ (descriptor.id, expected[i].id);
        EXPECT_STREQ (descriptor.name, expected[i].name);
        EXPECT_STREQ (descriptor.vendor, "OSTRA-AUDIO");
        EXPECT_STREQ (descriptor.version, GLIMMERBOX_VERSION);
        std::vector<std::string> features;
        for (auto* const* f = descriptor.features; *f != nullptr; ++f)
            features.emplace_back (*f);
        EXPECT_EQ (features, (std::vector<std::string>{ "audio-effect", "equalizer", expected[i].layout }));

        Host ownHost;
        std::string error;
        auto plugin = Instance::create (*library, ownHost, descriptor.id, error);
        ASSERT_NE (plugin, nullptr) << error;
        const auto* ports = plugin->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        ASSERT_NE (ports, nullptr);
        for (const bool isInput : { true, false })
        {
            ASSERT_EQ (ports->count (&plugin->plugin(), isInput), 1u);
            clap_audio_port_info_t info{};
            ASSERT_TRUE (ports->get (&plugin->plugin(), 0, isInput, &info));
            EXPECT_EQ (info.channel_count, expected[i].channels);
            EXPECT_STREQ (info.port_type, expected[i].layout);
            EXPECT_EQ (info.flags, CLAP_AUDIO_PORT_IS_MAIN);
            EXPECT_FALSE (ports->get (&plugin->plugin(), 1, isInput, &info));
        }

        const auto* latency = plugin->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
        ASSERT_NE (latency, nullptr);
        ASSERT_TRUE (plugin->activate (sampleRate, maxFrames));
        EXPECT_EQ (latency->get (&plugin->plugin()), 0u);
    }

    std::string error;
    EXPECT_EQ (Instance::create (*library, host, "example.another-plugin", error), nullptr);
    EXPECT_EQ (instance->extension<void> ("clap.no-such-extension"), nullptr);
}

// Init and deinit may come more than once, and a second load of the file while one is open is
// the same library.
TEST (ClapEntryTest, SurvivesRepeatedInitAndSecondLoad)
{
    std::string error;
    auto first = Library::open (GLIMMERBOX_CLAP_BINARY, error);
    ASSERT_NE (first, nullptr) << error;
    EXPECT_TRUE (first->entry().init (GLIMMERBOX_CLAP_BINARY));
    first->entry().deinit();
    auto second = Library::open (GLIMMERBOX_CLAP_BINARY, error);
    ASSERT_NE (second, nullptr) << error;
    Host host;
    auto instance = Instance::create (*second, host, second->descriptors()[0]->id, error);
    ASSERT_NE (instance, nullptr) << error;
    instance.reset();
    first.reset();
    second.reset();
}

TEST_F (ClapPluginTest, DescribesTheParametersOfTheTable)
{
    ASSERT_EQ (params->count (&instance->plugin()), parameterCount);
    for (uint32_t i = 0; i < parameterCount; ++i)
    {
        const auto& row = parameterTable[i];
        clap_param_info_t info{};
        ASSERT_TRUE (params->get_info (&instance->plugin(), i, &info));
        EXPECT_EQ (info.id, i);
        EXPECT_STREQ (info.name, row.name);
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (info.min_value, row.minimum);
        EXPECT_EQ (info.max_value, row.maximum);
        EXPECT_EQ (info.default_value, row.defaultValue);
        EXPECT_EQ (info.flags, CLAP_PARAM_IS_AUTOMATABLE | (row.isSwitch ? CLAP_PARAM_IS_STEPPED : 0u)) << row.id;
        EXPECT_EQ (valueOf (i), row.defaultValue) << row.id;
    }
    clap_param_info_t info{};
    EXPECT_FALSE (params->get_info (&instance->plugin(), parameterCount, &info));
    double value = 0;
    EXPECT_FALSE (params->get_value (&instance->plugin(), parameterCount, &value));
}

TEST_F (ClapPluginTest, ShowsAndReadsTheTextsOfTheOtherFormats)
{
    EXPECT_EQ (textOf (enableId, 1.0), "On");
    EXPECT_EQ (textOf (enableId, 0.0), "Off");
    EXPECT_EQ (textOf (phase3Id, 0.5), "0.50");
    EXPECT_EQ (textOf (phase3Id, 0.0), "0.00");
    EXPECT_EQ (textOf (phase3Id, std::nan ("")), "(refused)");
    EXPECT_EQ (textOf (parameterCount, 0.5), "(refused)");

    struct Case
    {
        clap_id id;
        const char* text;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        { phase3Id, "0.5", true, 0.5 },      { phase3Id, " 0.25 ", true, 0.25 }, { phase3Id, "0.1234", true, 0.123 },
        { phase3Id, "7", true, 1.0 },        { phase3Id, "abc", false, 0 },      { phase3Id, "", false, 0 },
        { phase3Id, "0.5 dB", false, 0 },    { phase3Id, "nan", false, 0 },      { enableId, "On", true, 1.0 },
        { enableId, "off", true, 0.0 },      { enableId, "1", true, 1.0 },       { enableId, "maybe", false, 0 },
        { parameterCount, "0.5", false, 0 },
    };
    for (const auto& c : cases)
    {
        double value = -1.0;
        EXPECT_EQ (params->text_to_value (&instance->plugin(), c.id, c.text, &value), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_NEAR (value, c.value, 1e-6) << c.text;
        }
    }
}

// Hosts read back what the plug-in uses: the switch on from half way up, gains in 0.001 steps; a
// value that is not a number changes nothing.
TEST_F (ClapPluginTest, StoresHostValuesAsItUsesThem)
{
    struct Case
    {
        clap_id id;
        double sent;
        double stored;
    };
    const Case cases[] = {
        { enableId, 0.7, 1.0 },           { enableId, 0.2, 0.0 },  { phase3Id, 0.12345, 0.123 }, { phase3Id, 1.0, 1.0 },
        { phase3Id, std::nan (""), 1.0 }, { phase3Id, -3.0, 0.0 }, { phase3Id, INFINITY, 0.0 },
    };
    for (const auto& c : cases)
    {
        set (c.id, c.sent);
        EXPECT_NEAR (valueOf (c.id), c.stored, 1e-6) << "sent " << c.sent;
    }
}

// A value takes effect on the frame its event names: the block split at the event sounds exactly
// as two blocks that end and start there.
TEST_F (ClapPluginTest, AppliesEventsOnTheirFrame)
{
    constexpr uint32_t frames = 400, at = 123;
    const Channels input = noise (frames, 1);

    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    Channels io = input, out (2, std::vector<float> (frames));
    InputEvents in;
    in.addValue (enableId, 1.0, 0);
    in.addValue (phase3Id, 1.0, at);
    OutputEvents pushed;
    EXPECT_EQ (instance->process (io, out, in, pushed), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (pushed.received.empty());

    Host otherHost;
    std::string error;
    auto other = Instance::create (*library, otherHost, library->descriptors()[0]->id, error);
    ASSERT_NE (other, nullptr) << error;
    ASSERT_TRUE (other->activate (sampleRate, maxFrames));
    Channels expected (2);
    for (const auto& [from, to] : { std::pair<uint32_t, uint32_t>{ 0, at }, { at, frames } })
    {
        Channels part (2), partOut (2, std::vector<float> (to - from));
        for (size_t c = 0; c < 2; ++c)
            part[c].assign (input[c].begin() + from, input[c].begin() + to);
        InputEvents partEvents;
        partEvents.addValue (enableId, 1.0);
        partEvents.addValue (phase3Id, from == 0 ? 0.0 : 1.0);
        other->process (part, partOut, partEvents, pushed);
        for (size_t c = 0; c < 2; ++c)
            expected[c].insert (expected[c].end(), partOut[c].begin(), partOut[c].end());
    }

    for (size_t c = 0; c < 2; ++c)
    {
        // Gains at zero pass the audio unchanged up to the event.
        EXPECT_EQ (std::memcmp (out[c].data(), input[c].data(), at * sizeof (float)), 0) << "channel " << c;
        EXPECT_NE (std::memcmp (out[c].data() + at, input[c].data() + at, sizeof (float)), 0) << "channel " << c;
        EXPECT_EQ (std::memcmp (out[c].data(), expected[c].data(), frames * sizeof (float)), 0) << "channel " << c;
    }
    EXPECT_EQ (valueOf (phase3Id), 1.0);
}

// In place, with the channels crossed, and as one channel: hosts hand all three.
TEST_F (ClapPluginTest, ProcessesSharedCrossedAndMonoBuffers)
{
    constexpr uint32_t frames = 256;
    set (enableId, 1.0);
    set (phase3Id, 0.5);
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    const Channels input = noise (frames, 2);
    Channels separate = input, separateOut (2, std::vector<float> (frames));
    InputEvents none;
    OutputEvents pushed;
    instance->process (separate, separateOut, none, pushed);

    // The same block through fresh instances, each with the buffers laid out differently.
    const auto fresh = [&] (Host& h, const char* id = nullptr)
    {
        std::string error;
        auto other = Instance::create (*library, h, id != nullptr ? id : library->descriptors()[0]->id, error);
        InputEvents values;
        values.addValue (enableId, 1.0);
        values.addValue (phase3Id, 0.5);
        OutputEvents ignored;
        other->flush (values, ignored);
        other->activate (sampleRate, maxFrames);
        return other;
    };

    Host crossedHost;
    auto crossed = fresh (crossedHost);
    // Output 0 is input 1's buffer and output 1 input 0's.
    Channels crossedIn = input;
    {
        float* inputs[] = { crossedIn[0].data(), crossedIn[1].data() };
        float* outputs[] = { crossedIn[1].data(), crossedIn[0].data() };
        clap_audio_buffer_t inBuffer{ inputs, nullptr, 2, 0, 0 }, outBuffer{ outputs, nullptr, 2, 0, 0 };
        clap_process_t block{};
        block.frames_count = frames;
        block.audio_inputs = &inBuffer;
        block.audio_outputs = &outBuffer;
        block.audio_inputs_count = block.audio_outputs_count = 1;
        block.in_events = none.list();
        block.out_events = pushed.list();
        crossed->plugin().start_processing (&crossed->plugin());
        EXPECT_EQ (crossed->plugin().process (&crossed->plugin(), &block), CLAP_PROCESS_CONTINUE);
        crossed->plugin().stop_processing (&crossed->plugin());
    }
    EXPECT_EQ (crossedIn[1], separateOut[0]);
    EXPECT_EQ (crossedIn[0], separateOut[1]);

    // A mono buffer to the stereo plug-in, and the mono plug-in: each channel is enhanced on its own,
    // so both give the stereo block's left channel.
    Host monoHost, monoPluginHost;
    auto mono = fresh (monoHost);
    auto monoPlugin = fresh (monoPluginHost, library->descriptors().at (1)->id);
    for (auto* plugin : { mono.get(), monoPlugin.get() })
    {
        Channels monoIn = { input[0] }, monoOut = { std::vector<float> (frames) };
        plugin->process (monoIn, monoOut, none, pushed);
        EXPECT_EQ (monoOut[0], separateOut[0]);
    }
    EXPECT_NE (separateOut[0], input[0]);
    EXPECT_TRUE (pushed.received.empty());
}

TEST_F (ClapPluginTest, SavesTheChunkAndRestoresItThroughAnyStream)
{
    set (enableId, 1.0);
    set (phase3Id, 0.7);
    std::vector<unsigned char> saved;
    ASSERT_TRUE (instance->save (saved, 3)); // the host takes three bytes a call
    ASSERT_GT (saved.size(), 8u);
    EXPECT_EQ (std::string (saved.begin(), saved.begin() + 4), "VC2!");

    // Another instance takes it one byte a call; the values are the host's own, so it hears of
    // them as a rescan from its main loop, never as changes to record, and not inside load.
    Host otherHost;
    std::string error;
    auto other = Instance::create (*library, otherHost, library->descriptors()[0]->id, error);
    ASSERT_NE (other, nullptr) << error;
    ASSERT_TRUE (other->load (saved, 1));
    EXPECT_EQ (otherHost.valueRescans, 0);
    EXPECT_EQ (otherHost.callbackRequests, 1);
    other->runCallbacks();
    EXPECT_EQ (otherHost.valueRescans, 1);
    double value = 0;
    const auto* otherParams = other->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_TRUE (otherParams->get_value (&other->plugin(), phase3Id, &value));
    EXPECT_NEAR (value, 0.7, 1e-6);
    ASSERT_TRUE (otherParams->get_value (&other->plugin(), enableId, &value));
    EXPECT_EQ (value, 1.0);

    OutputEvents pushed;
    other->flush (InputEvents(), pushed);
    EXPECT_TRUE (pushed.received.empty());
    EXPECT_EQ (otherHost.flushRequests, 0);

    // A chunk written by hand, as any format saves it.
    ASSERT_TRUE (instance->load (chunkOf ("1", "0.3", "0.5", "0.25")));
    EXPECT_NEAR (valueOf (static_cast<clap_id> (indexOf (Parameter::phase1))), 0.3, 1e-6);
    EXPECT_NEAR (valueOf (phase3Id), 0.25, 1e-6);
}

// Streams that fail, or never end, leave the settings as they were.
TEST_F (ClapPluginTest, RefusesBrokenAndEndlessStreams)
{
    set (phase3Id, 0.4);
    const auto* state = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);

    clap_istream_t failing{ nullptr, [] (const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (state->load (&instance->plugin(), &failing));
    clap_istream_t endless{ nullptr,
                            [] (const clap_istream_t*, void* buffer, uint64_t size) -> int64_t
                            {
                                std::memset (buffer, 'x', size);
                                return static_cast<int64_t> (size);
                            } };
    EXPECT_FALSE (state->load (&instance->plugin(), &endless));
    clap_istream_t overreporting{ nullptr, [] (const clap_istream_t*, void*, uint64_t size) -> int64_t {
                                     return static_cast<int64_t> (size + 1);
                                 } };
    EXPECT_FALSE (state->load (&instance->plugin(), &overreporting));
    EXPECT_FALSE (state->load (&instance->plugin(), nullptr));

    clap_ostream_t full{ nullptr, [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; } };
    EXPECT_FALSE (state->save (&instance->plugin(), &full));
    clap_ostream_t broken{ nullptr, [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (state->save (&instance->plugin(), &broken));

    EXPECT_NEAR (valueOf (phase3Id), 0.4, 1e-6);
}

// Hosts ask whether there is a window while they scan, through a host object without services;
// a window is made only for a host that can run it from its main thread, through its timers.
TEST (ClapWindowOfferTest, ClaimsTheEmbeddedWindowButOpensItOnlyWhereTheHostCanRunIt)
{
    std::string error;
    auto library = Library::open (GLIMMERBOX_CLAP_BINARY, error);
    ASSERT_NE (library, nullptr) << error;
    Host host;
    host.offerTimers = false;
    auto instance = Instance::create (*library, host, library->descriptors()[0]->id, error);
    ASSERT_NE (instance, nullptr) << error;
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    const auto* p = &instance->plugin();
    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->is_api_supported (p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (p, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, false));
    uint32_t width = 0, height = 0;
    EXPECT_FALSE (gui->get_size (p, &width, &height));
    gui->destroy (p);
}

// Activation bounds and calls out of order a host should not make, but may.
TEST_F (ClapPluginTest, RefusesImpossibleActivation)
{
    const auto& p = instance->plugin();
    EXPECT_FALSE (p.activate (&p, 0.0, 1, 512));
    EXPECT_FALSE (p.activate (&p, std::nan (""), 1, 512));
    EXPECT_FALSE (p.activate (&p, 48000.0, 1, 0));
    EXPECT_TRUE (instance->activate (96000.0, 1u << 20));
    const Channels input = noise (2048, 3);
    Channels io = input, out (2, std::vector<float> (2048));
    OutputEvents pushed;
    EXPECT_EQ (instance->process (io, out, InputEvents(), pushed), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (out, input); // the gains start at zero: the audio passes
}
} // namespace
} // namespace glimmerbox::claptest

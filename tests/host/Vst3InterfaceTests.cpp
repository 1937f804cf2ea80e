// The VST3 build driven at its own interfaces, the way hosts drive it: buffers on buses, automation
// that arrives with the blocks, and the program list.

#include "formats/FrameworkCompat.h"
#include "dsp/DSP.h"
#include "PluginFormats.h"

// The hosting library holds the interface definitions; only their declarations are needed here.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "Vst3Block.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace glimmerbox_host
{
namespace
{
namespace hosting = glimmerbox::hosting;
using namespace Steinberg;
using glimmerbox_vst3_test::Vst3Block;

// The plug-in's component, as the hosting layer holds it.
Vst::IComponent* componentOf (juce::AudioPluginInstance& instance) { return FrameworkCompat::vst3Component (instance); }

// Runs `body` on a thread of its own, as a host's audio thread calls process().
template <typename Body>
void onAudioThread (Body&& body)
{
    std::thread audio (std::forward<Body> (body));
    audio.join();
}

constexpr int blockLength = 256;
constexpr float gains[] = { 0.3f, 0.5f, 0.7f };

// What a host does before its first block: the main buses on, real time at 48 kHz in 32 bits,
// the component active and processing.
::testing::AssertionResult startProcessing (Vst::IComponent& component, Vst::IAudioProcessor& processor)
{
    component.activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, blockLength, 48000.0 };
    if (processor.setupProcessing (setup) != kResultOk)
        return ::testing::AssertionFailure() << "the processor refused the setup";
    if (component.setActive (true) != kResultOk)
        return ::testing::AssertionFailure() << "the component did not become active";
    processor.setProcessing (true);
    return ::testing::AssertionSuccess();
}

// And after the last one; also gives back the processor interface the test asked the component for.
void stopProcessing (Vst::IComponent& component, Vst::IAudioProcessor& processor)
{
    processor.setProcessing (false);
    component.setActive (false);
    processor.release();
}

// The kernel on one channel, with the gains as the plug-in stores them.
std::vector<float> monoReference (const std::vector<float>& input)
{
    const auto stored = [] (float gain)
    { return 0.001f * static_cast<float> (static_cast<int> (gain * 1000.0f + 0.5f)); };
    std::vector<double> samples (input.begin(), input.end());
    EnhancerState memory;
    enhanceBlock (samples.data(), nullptr, static_cast<int> (samples.size()), memory,
                  EnhancerGains{ stored (gains[0]), stored (gains[1]), stored (gains[2]) });
    return { samples.begin(), samples.end() };
}

struct BusCase
{
    const char* name;
    Vst::SpeakerArrangement arrangement; // what the host asks for on each side
    int buffersPassed;                   // how many buffers it then passes on each bus
};

// Ardour 7 on a new mono track with Strict I/O asks for a mono bus on each side, the plug-in agrees,
// and the host still passes two buffers on each bus (the count it read before the change).
class Vst3Buses : public ::testing::TestWithParam<BusCase>
{
};

TEST_P (Vst3Buses, ProcessTheBuffersTheHostPasses)
{
    const auto& c = GetParam();
    auto loaded = hosting::loadPlugin (juce::File (GLIMMERBOX_VST3_BUNDLE), 48000.0, blockLength);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    // Set from the message thread, the values reach the plug-in through its edit controller.
    const auto parameters = hosting::parametersInPluginOrder (plugin);
    ASSERT_GE (parameters.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        parameters[i + 1]->setValue (gains[i]);

    auto* component = componentOf (plugin);
    ASSERT_NE (component, nullptr);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);

    auto in = c.arrangement, out = c.arrangement;
    ASSERT_EQ (processor->setBusArrangements (&in, 1, &out, 1), kResultTrue) << "the plug-in refused the layout";
    ASSERT_TRUE (startProcessing (*component, *processor));

    // Input 0 carries the signal, any further input a different one; every output starts as noise.
    juce::Random random (11);
    std::vector<std::vector<float>> inputs, outputs;
    for (int channel = 0; channel < c.buffersPassed; ++channel)
    {
        std::vector<float> input (blockLength), output (blockLength);
        for (auto& x : input)
            x = (random.nextFloat() * 2.0f - 1.0f) / static_cast<float> (channel + 1);
        for (auto& x : output)
            x = random.nextFloat();
        inputs.push_back (input);
        outputs.push_back (output);
    }
    std::vector<float*> inPointers, outPointers;
    for (int channel = 0; channel < c.buffersPassed; ++channel)
    {
        inPointers.push_back (inputs[static_cast<size_t> (channel)].data());
        outPointers.push_back (outputs[static_cast<size_t> (channel)].data());
    }

    Vst3Block block (c.buffersPassed, inPointers.data(), outPointers.data(), blockLength);
    onAudioThread ([&] { EXPECT_EQ (processor->process (block.data), kResultTrue); });

    stopProcessing (*component, *processor);

    const int busChannels = Vst::SpeakerArr::getChannelCount (c.arrangement);
    // Channel by channel as the kernel does it (the enhancer treats each channel on its own).
    for (int channel = 0; channel < busChannels; ++channel)
        EXPECT_EQ (outputs[static_cast<size_t> (channel)], monoReference (inputs[static_cast<size_t> (channel)]))
            << "output " << channel;
    // A buffer the bus has no channel for carries nothing: no noise, no copy of an input.
    for (int channel = busChannels; channel < c.buffersPassed; ++channel)
        EXPECT_EQ (outputs[static_cast<size_t> (channel)], std::vector<float> (blockLength, 0.0f))
            << "output " << channel;
}

INSTANTIATE_TEST_SUITE_P (Layouts, Vst3Buses,
                          ::testing::Values (BusCase{ "MonoTrackPassingTwoBuffers", Vst::SpeakerArr::kMono, 2 },
                                             BusCase{ "MonoWithOneBuffer", Vst::SpeakerArr::kMono, 1 },
                                             BusCase{ "Stereo", Vst::SpeakerArr::kStereo, 2 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// Parameter changes as a host passes them with a block (and receives the plug-in's with it).
class ValueQueue : public Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Vst::ParamID idIn) : id (idIn) {}

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        offset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back (offset, value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class Changes : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = static_cast<int32> (i);
                return queues[i].get();
            }
        index = getParameterCount();
        queues.push_back (std::make_unique<ValueQueue> (id));
        return queues.back().get();
    }

    // The last value given for `id`, or -1 if none.
    Vst::ParamValue lastValueOf (Vst::ParamID id) const
    {
        for (const auto& queue : queues)
            if (queue->id == id && ! queue->points.empty())
                return queue->points.back().second;
        return -1.0;
    }

    std::vector<std::unique_ptr<ValueQueue>> queues;
};

// Automation arrives with the blocks, on the audio thread: the values the plug-in stores go back to
// the host with the same block, among the block's output parameter changes.
TEST (Vst3Automation, StoredValuesGoBackWithTheBlock)
{
    auto loaded = hosting::loadPlugin (juce::File (GLIMMERBOX_VST3_BUNDLE), 48000.0, blockLength);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    const auto parameters = hosting::parametersInPluginOrder (*loaded.instance);
    ASSERT_GE (parameters.size(), 4u);
    const auto idOf = [&parameters] (size_t index)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[index]);
        return hosted != nullptr ? static_cast<Vst::ParamID> (hosted->getParameterID().getLargeIntValue()) : 0u;
    };

    auto* component = componentOf (*loaded.instance);
    ASSERT_NE (component, nullptr);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);
    ASSERT_TRUE (startProcessing (*component, *processor));

    struct Case
    {
        size_t index;
        double set, expected; // expected: what comes back; -1: nothing (the value is stored as set)
    };
    const Case cases[] = { { 0, 0.509, 1.0 }, { 1, 0.19394, 0.194 }, { 0, 0.3, 0.0 }, { 2, 0.5, -1.0 } };

    std::vector<float> left (blockLength), right (blockLength);
    float* channels[] = { left.data(), right.data() };
    const auto processWith = [&] (Changes* in, Changes* out)
    {
        Vst3Block block (2, channels, channels, blockLength);
        block.data.inputParameterChanges = in;
        block.data.outputParameterChanges = out;
        EXPECT_EQ (processor->process (block.data), kResultTrue);
    };

    // One audio thread for all blocks, which has run a block before the automation starts.
    onAudioThread (
        [&]
        {
            processWith (nullptr, nullptr);
            for (const auto& c : cases)
            {
                Changes in, out;
                int32 index = 0;
                in.addParameterData (idOf (c.index), index)->addPoint (0, c.set, index);
                processWith (&in, &out);

                const auto returned = out.lastValueOf (idOf (c.index));
                if (c.expected < 0.0)
                    EXPECT_EQ (returned, -1.0) << "set " << c.set;
                else
                    EXPECT_NEAR (returned, c.expected, 1.0e-6) << "set " << c.set;
            }
        });

    stopProcessing (*component, *processor);
}

// The one program: a VST3 host lists it as a preset (Steinberg's validator checks that it is named);
// a VST2 host reads its empty name as part of the plug-in's identity.
TEST (Vst3Programs, TheProgramListNamesItsOneProgram)
{
    auto loaded = hosting::loadPlugin (juce::File (GLIMMERBOX_VST3_BUNDLE), 48000.0, blockLength);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto* component = componentOf (*loaded.instance);
    ASSERT_NE (component, nullptr);
    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), kResultOk);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (list.programCount, 1);
    Vst::String128 name{};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name))),
               "Default");
    units->release();

    auto vst2 = hosting::loadPlugin (juce::File (GLIMMERBOX_PLUGIN_BINARY), 48000.0, blockLength);
    ASSERT_NE (vst2.instance, nullptr) << vst2.error;
    EXPECT_EQ (vst2.instance->getNumPrograms(), 1);
    EXPECT_EQ (vst2.instance->getProgramName (0), "");
}
} // namespace
} // namespace glimmerbox_host

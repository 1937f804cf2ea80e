// The built VST2 binary as a host runs it (loaded and driven through JUCE's VST2 hosting), mono and
// stereo, at several block sizes; beside it the scalar 32-bit path it replaces (the same conversions
// and the scalar kernel, as a loop in this binary), a plain copy of the same buffers, and two of
// Debian's DPF plug-ins through the same hosting path for scale.

#include "BenchCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace glimmerbox_bench;

namespace
{
// Debian's dpf-plugins-vst; missing ones are skipped with a message.
const char* const dpfThreeBandEq = "/usr/lib/vst/3BandEQ-vst.so";
const char* const dpfCycleShifter = "/usr/lib/vst/CycleShifter-vst.so";

std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& file)
{
    if (! juce::File (file).existsAsFile())
    {
        std::cout << "Skipping " << file << ": not installed\n";
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, file);
    if (types.isEmpty())
    {
        std::cout << "Skipping " << file << ": not a loadable VST2 plug-in\n";
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, largestBlock, error);
    if (instance == nullptr)
        std::cout << "Skipping " << file << ": cannot instantiate (" << error << ")\n";
    return instance;
}

void prepare (juce::AudioPluginInstance& instance, int channels)
{
    instance.setPlayConfigDetails (channels, channels, 48000.0, largestBlock);
    instance.prepareToPlay (48000.0, largestBlock);
}

// A figure is only worth printing if the plug-in really enhances: one impulse through it has to come
// out as the scalar kernel's response (the gains as the plug-in's parameters store them).
bool processesLikeTheKernel (juce::AudioPluginInstance& instance, int channels)
{
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample (ch, 0, 1.0f);
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);

    double expected[8] = { 1.0 };
    EnhancerState memory;
    enhanceBlock (expected, nullptr, 8, memory, EnhancerGains{ 0.001f * 300.0f, 0.001f * 500.0f, 0.001f * 700.0f });

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 8; ++i)
            if (! std::equal_to<>() (buffer.getSample (ch, i), static_cast<float> (expected[i])))
                return false;

    return true;
}

// The host's call for one block. The buffer always has the plug-in's two channels (the hosting layer
// would otherwise clear a stand-in for the second one at every call); a mono layout leaves the second
// alone, so only the channels in use are copied in.
void vst2Benchmark (benchmark::State& state, juce::AudioPluginInstance& instance, int channels, int frames)
{
    Buffers<float> b (2, frames);
    b.channels = channels;
    juce::AudioBuffer<float> buffer (std::data ({ b.work[0].data(), b.work[1].data() }), 2, frames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        b.load();
        instance.processBlock (buffer, midi);
        b.keep();
    }
    reportPerFrame (state, frames);
}

void addVst2 (const std::string& path, juce::AudioPluginInstance& instance, int channels,
              const std::string& otherPath = {})
{
    add (
        path, "Copy32", otherPath.empty() ? "" : "ScalarPath32",
        [&instance] (benchmark::State& state, int c, int frames) { vst2Benchmark (state, instance, c, frames); },
        { channels }, otherPath);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VSTPluginFormat format;

    addCopyAndScalarPaths();

    // Debian's plug-ins in the layout they declare.
    std::string threeBandEq;
    for (const auto* file : { dpfThreeBandEq, dpfCycleShifter })
        if (auto instance = loadPlugin (format, file))
        {
            const int channels = juce::jlimit (1, 2, instance->getTotalNumOutputChannels());
            prepare (*instance, channels);
            const std::string path = "Vst2<" + instance->getName().toStdString() + ">";
            std::cout << "Hosting " << instance->getName() << " (" << channels << " channel(s)) from " << file << "\n";
            addVst2 (path, *instance, channels);
            if (file == dpfThreeBandEq)
                threeBandEq = path;
            instances.push_back (std::move (instance));
        }

    // Ours, gains 0.3 / 0.5 / 0.7 and enable on, one instance per layout.
    for (const int channels : channelCounts)
    {
        auto instance = loadPlugin (format, GLIMMERBOX_PLUGIN_BINARY);
        if (instance == nullptr)
            return 1;

        const auto& params = instance->getParameters();
        if (params.size() != 4)
        {
            std::cerr << "expected 4 parameters, found " << params.size() << "\n";
            return 1;
        }
        params[0]->setValue (1.0f);
        params[1]->setValue (gain1);
        params[2]->setValue (gain2);
        params[3]->setValue (gain3);
        prepare (*instance, channels);

        if (! processesLikeTheKernel (*instance, channels))
        {
            std::cerr << "the hosted plug-in does not enhance as the kernel does: figures would be meaningless\n";
            return 1;
        }
        addVst2 ("Vst2<Glimmerbox>", *instance, channels, threeBandEq);
        instances.push_back (std::move (instance));
    }

    // Switched off, the plug-in leaves the block alone: what is left is the hosting layer's own cost
    // per block on both sides, which the scalar loop above does not include.
    if (auto instance = loadPlugin (format, GLIMMERBOX_PLUGIN_BINARY))
    {
        instance->getParameters()[0]->setValue (0.0f);
        prepare (*instance, 2);
        addVst2 ("Vst2<Glimmerbox, off>", *instance, 2);
        instances.push_back (std::move (instance));
    }
    std::cout << "Hosting Glimmerbox from " << GLIMMERBOX_PLUGIN_BINARY << "\n";

    const int result = runBenchmarks (argc, argv, "DPF 3BandEQ through the same VST2 path");

    for (auto& instance : instances)
        instance->releaseResources();
    instances.clear();
    return result;
}

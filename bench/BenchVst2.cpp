// ns per stereo frame at 512-frame blocks through the built VST2 binary, loaded and driven by
// JUCE's VST2 hosting as a host would; the kernel and the copy floor again, from this binary.

#include "BenchCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <memory>

using namespace glimmerbox_bench;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> plugin;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, GLIMMERBOX_PLUGIN_BINARY);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, blockFrames, error);
    if (instance == nullptr)
        std::cerr << "cannot instantiate " << GLIMMERBOX_PLUGIN_BINARY << ": " << error << "\n";
    return instance;
}
// A figure is only worth printing if the plug-in really enhances: one impulse through it has to
// come out as the kernel's response (the gains as the plug-in's parameters store them).
bool processesLikeTheKernel (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);

    double expected[8] = { 1.0 };
    EnhancerState memory;
    const EnhancerGains gains{ 0.001f * 300.0f, 0.001f * 500.0f, 0.001f * 700.0f };
    enhanceBlock (expected, nullptr, 8, memory, gains);

    for (int i = 0; i < 8; ++i)
        if (buffer.getSample (0, i) != static_cast<float> (expected[i]) ||
            buffer.getSample (1, i) != static_cast<float> (expected[i]))
            return false;

    return true;
}
} // namespace

static void Vst2Block32 (benchmark::State& state)
{
    const auto sourceLeft = testSignal<float> (0), sourceRight = testSignal<float> (1);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, sourceLeft.data(), blockFrames);
        buffer.copyFrom (1, 0, sourceRight.data(), blockFrames);
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    reportPerFrame (state);
}

static void Kernel64 (benchmark::State& state) { kernelBenchmark (state); }

static void CopyFloor32 (benchmark::State& state) { copyBenchmark<float> (state); }

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VSTPluginFormat format;
    plugin = loadPlugin (format);
    if (plugin == nullptr)
    {
        std::cerr << "cannot load " << GLIMMERBOX_PLUGIN_BINARY << "\n";
        return 1;
    }

    // Enable on, gains 0.3 / 0.5 / 0.7, stereo in and out.
    const auto& params = plugin->getParameters();
    if (params.size() != 4)
    {
        std::cerr << "expected 4 parameters, found " << params.size() << "\n";
        return 1;
    }
    params[0]->setValue (1.0f);
    params[1]->setValue (gain1);
    params[2]->setValue (gain2);
    params[3]->setValue (gain3);
    plugin->setPlayConfigDetails (2, 2, 48000.0, blockFrames);
    plugin->prepareToPlay (48000.0, blockFrames);
    std::cout << "Hosting " << plugin->getName() << " from " << GLIMMERBOX_PLUGIN_BINARY << "\n";

    if (! processesLikeTheKernel (*plugin))
    {
        std::cerr << "the hosted plug-in does not enhance as the kernel does: figures would be meaningless\n";
        return 1;
    }

    benchmark::RegisterBenchmark ("Vst2Block32", Vst2Block32);
    benchmark::RegisterBenchmark ("Kernel64", Kernel64);
    benchmark::RegisterBenchmark ("CopyFloor32", CopyFloor32);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    plugin->releaseResources();
    plugin.reset();
    return 0;
}

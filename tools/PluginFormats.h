#pragma once

// Loading the plug-in in any of its formats as a host of that format does (VST2, VST3 and LV2
// through JUCE's hosting classes, CLAP through our own host, ClapPluginInstance.h), and reaching its
// saved-state chunk (the bytes the plug-in itself writes) through each format's own host interface.
// Shared by glimmerbox-render, the host tests and the benchmarks.

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerbox::hosting
{
enum class PluginFormat
{
    vst2,
    vst3,
    lv2,
    clap
};

// "VST2", "VST3", "LV2", "CLAP".
juce::String formatName (PluginFormat format);

// What a path names: a `.vst3` bundle, an `.lv2` bundle, a `.clap` file, or else a VST2 shared
// object.
PluginFormat formatOfPath (const juce::File& path);

// The format of a loaded instance, from its description.
std::optional<PluginFormat> formatOfInstance (const juce::AudioPluginInstance& instance);

// The URI of the one plug-in an LV2 bundle's manifest names; empty if there is none or several.
juce::String lv2UriOfBundle (const juce::File& bundle);

struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    PluginFormat format = PluginFormat::vst2;
    juce::String identifier; // the file, bundle or LV2 URI the host knows it by
    juce::String error;      // set when instance is null
};

// The plug-in's own parameters first, in its order (the table's, found by name), then any the host
// adds (a VST3 host's bypass; the LV2 and CLAP hosts add none). Fewer own parameters found than the
// table has: the list holds only what was found first, so callers check the count.
std::vector<juce::AudioProcessorParameter*> parametersInPluginOrder (juce::AudioPluginInstance& instance);
constexpr int numPluginParameters = static_cast<int> (glimmerbox::parameterCount);

// An LV2 host and plug-in exchange parameter changes as events with each block the host runs: a
// parameter the host sets reaches the plug-in, and a value the plug-in changed (by restoring a
// state) reaches the host, only then. For an LV2 instance this runs one frame of silence (which
// leaves the filter memory of an instance that has rendered nothing at zero). A CLAP host hands
// them over with the next block too, or through the plug-in's flush when none runs: for a CLAP
// instance that is not prepared this flushes. For VST2 and VST3 it does nothing.
void exchangeParameterEvents (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Loads the plug-in at `path` as a host of its format does. For an LV2 bundle the plug-in is
// found by the URI in its manifest, and the load fails if the LV2 world picked a bundle of the
// same URI from elsewhere on its search path (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2).
LoadResult loadPlugin (const juce::File& path, double sampleRate, int blockSize);

// The state chunk as the plug-in wrote it, unwrapped from the format's own container (VST2: the
// raw chunk; VST3: the component state without the framework's private trailer; LV2: the state
// property; CLAP: the state stream, which is the raw chunk). Empty if the plug-in gave none.
std::optional<juce::MemoryBlock> getStateChunk (juce::AudioPluginInstance& instance);

// Hands a state chunk to the plug-in the way a host of its format restores a project. False if
// the format's interface refused it (what the plug-in made of it is for the caller to check).
bool setStateChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk);
} // namespace glimmerbox::hosting

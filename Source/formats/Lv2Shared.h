#pragma once

// What the LV2 plug-in (Lv2Plugin.cpp), its window (Lv2Ui.cpp) and the bundle's description
// (Lv2Turtle.cpp) share: the port layout, the URIs, the lookup of the host's features, and the
// processor they all wrap.

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace glimmerbox::lv2
{
// Port indices, as dsp.ttl declares them: the stereo audio ports, then one control port per row of
// the parameter table.
enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    firstControl
};
inline constexpr uint32_t numPorts = firstControl + static_cast<uint32_t> (parameterCount);

// connect_port, run() and the window find a control's port as firstControl + its row.
constexpr bool controlPortsFollowAudioPorts() noexcept
{
    for (size_t row = 0; row < parameterCount; ++row)
        if (parameterTable[row].lv2Port != firstControl + row)
            return false;
    return true;
}
static_assert (controlPortsFollowAudioPorts(),
               "the table's LV2 ports must follow the audio ports, in table order and without gaps");

inline constexpr const char* pluginUri = JucePlugin_LV2URI;
// The name the framework's LV2 client gave the window, so that sessions saved by earlier builds
// find it.
inline constexpr const char* uiUri = JucePlugin_LV2URI ":UI";

inline const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

template <typename Data>
Data featureData (const LV2_Feature* const* features, const char* uri) noexcept
{
    const auto* feature = findFeature (features, uri);
    return feature != nullptr ? static_cast<Data> (feature->data) : nullptr;
}

// The processor, told that LV2 wraps it, with all its buses enabled.
std::unique_ptr<juce::AudioProcessor> createProcessor();

// The processor's parameters in table order (null where one is not a ranged parameter).
PerParameter<juce::RangedAudioParameter*> controlsOf (juce::AudioProcessor& processor);

// Whether the processor has exactly the table's parameters, by id and in its order: the control
// ports are described from the table and reach the parameters by index.
bool matchesTable (juce::AudioProcessor& processor);

// The framework's build step (juce_lv2_helper) asks the plug-in's extension_data for this, and calls
// it to write the bundle's Turtle files next to the library (Lv2Turtle.cpp).
struct BundleDescriptionWriter
{
    int (*write) (const char* libraryPath);
};
inline constexpr const char* bundleDescriptionWriterUri = "https://lv2-extensions.juce.com/turtle_recall";
extern const BundleDescriptionWriter bundleDescriptionWriter;
} // namespace glimmerbox::lv2

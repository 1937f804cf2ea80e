#pragma once

// Lets the plug-in run in minimal LV2 hosts: those that handle audio and control ports only and
// pass no host features (Debian's lv2apply, simple batch tools). Included by Lv2Wrapper.cpp after
// the framework's wrapper, whose own descriptor is renamed there to glimmerboxFrameworkLv2Descriptor;
// the host gets this one, which hands everything else to the framework's unchanged.
//
// - The framework's instance needs a URID map, the options feature with a maximum block length,
//   and the bounded-block-length promise; without them it refuses to instantiate. A host that
//   passes no URID map gets a map of the plug-in's own, and whatever of the other two it lacks.
// - The framework reads its atom input only when connected, but sizes its atom output from the
//   connected buffer on every run(): a null output would crash. An unconnected output gets a
//   sequence of capacity zero, so the framework writes nothing; the bundle declares both atom
//   ports optional (cmake/Lv2BundleFixups.cmake).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace glimmerbox::lv2
{
// The largest block a host that names none is taken to run. A larger run() still works: the
// framework then enlarges its buffer.
constexpr int32_t blockLengthForMinimalHosts = 4096;

// Never written: with a capacity of zero every write the framework tries fails before touching it,
// so one object serves every instance.
inline LV2_Atom_Sequence unconnectedAtomOutput{};

inline const LV2_Descriptor& frameworkDescriptor() noexcept { return *glimmerboxFrameworkLv2Descriptor (0); }

// URIDs for hosts without a map. The framework maps its URIs while instantiating, never in run().
class FallbackUridMap
{
public:
    LV2_URID_Map feature{ this, [] (LV2_URID_Map_Handle self, const char* uri)
                          { return static_cast<FallbackUridMap*> (self)->map (uri); } };

private:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [entry, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return entry->second;
    }

    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
};

inline FallbackUridMap& fallbackUridMap()
{
    static FallbackUridMap map;
    return map;
}

inline bool hasFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return true;
    return false;
}

// The atom output's index, as the framework numbers its ports for the plug-in's own layout. Fixed
// on instantiate (not on the audio thread): connect_port only reads it.
inline std::atomic<int64_t> atomOutputPort{ -1 };

inline int64_t findAtomOutputPort()
{
    const juce::ScopedJuceInitialiser_GUI scope;
    const auto processor = juce::lv2_client::LV2PluginInstance::createProcessorInstance();
    const juce::lv2_client::PortIndices indices (processor->getTotalNumInputChannels(),
                                                 processor->getTotalNumOutputChannels());
    return indices.getPortIndexFor (juce::lv2_client::PortKind::seqOutput);
}

inline LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundle,
                               const LV2_Feature* const* hostFeatures)
{
    std::vector<const LV2_Feature*> features;
    for (auto* const* f = hostFeatures; f != nullptr && *f != nullptr; ++f)
        features.push_back (*f);

    // Only a host without a URID map gets anything added: the other two name URIDs of its map.
    auto& uridMap = fallbackUridMap();
    const LV2_Feature mapFeature{ LV2_URID__map, &uridMap.feature };
    const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const int32_t maxBlockLength = blockLengthForMinimalHosts;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.feature.map (uridMap.feature.handle, LV2_BUF_SIZE__maxBlockLength),
          sizeof (maxBlockLength), uridMap.feature.map (uridMap.feature.handle, LV2_ATOM__Int), &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };

    if (! hasFeature (hostFeatures, LV2_URID__map))
    {
        features.push_back (&mapFeature);
        if (! hasFeature (hostFeatures, LV2_BUF_SIZE__boundedBlockLength))
            features.push_back (&boundedFeature);
        if (! hasFeature (hostFeatures, LV2_OPTIONS__options))
            features.push_back (&optionsFeature);
    }
    features.push_back (nullptr);

    auto* instance = frameworkDescriptor().instantiate (descriptor, sampleRate, bundle, features.data());
    if (instance != nullptr && atomOutputPort.load() < 0)
        atomOutputPort = findAtomOutputPort();
    return instance;
}

inline void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (data == nullptr && static_cast<int64_t> (port) == atomOutputPort.load (std::memory_order_relaxed))
        data = &unconnectedAtomOutput;
    frameworkDescriptor().connect_port (instance, port, data);
}
} // namespace glimmerbox::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (glimmerboxFrameworkLv2Descriptor (index) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto ours = glimmerbox::lv2::frameworkDescriptor();
        ours.instantiate = glimmerbox::lv2::instantiate;
        ours.connect_port = glimmerbox::lv2::connectPort;
        return ours;
    }();
    return &descriptor;
}

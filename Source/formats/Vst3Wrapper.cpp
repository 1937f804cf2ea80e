// The framework's VST3 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how), so that the plug-in
// can decide how host buffers reach its buses (below), and the processor as a VST3 host meets it
// (at the end).

#include "LazyXWindowSystem.h"

#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The wrapper includes these again; each is included once only (the build gives the flag cache the
// include guard it lacks before JUCE 9, and maps the headers' earlier names onto JUCE 9's
// juce_audio_processors_headless).
#include <juce_audio_processors/utilities/juce_FlagCache.h>
#if JUCE_MAJOR_VERSION >= 9
// JUCE 9's buffer mapping declares its reference counting with a macro of this header, which the
// wrapper includes before it.
#include <juce_audio_processors_headless/format_types/juce_VST3Utilities.h>
#endif
#include <juce_audio_processors/format_types/juce_VST3Common.h>

#include <algorithm>

// How the wrapper moves audio between the host's buffers and the plug-in's buses. A host may agree to
// a mono bus and still pass two buffers on it (Ardour 7 does so on a new mono track with Strict I/O).
// The framework's own mapping then gives the host silence: JUCE 7 hands the plug-in a blank buffer,
// JUCE 8 processes but clears the host's outputs. The specialisations below read and write the first
// buffers, as many as the plug-in's bus has, and clear the host's extra outputs. JUCE 7 also copies
// each input bus's channel table on every block, which allocates on the audio thread; here the table
// is only read (JUCE 8 reads it in place itself).
namespace juce
{
namespace glimmerbox_vst3
{
using HostBus = Steinberg::Vst::AudioBusBuffers;

// What a bus the host uses may hold fewer buffers than the plug-in's bus has channels for.
enum class FewerBuffers
{
    refused, // every channel is read (JUCE 7 checks inputs and outputs alike)
    filled   // outputs: filled as far as they go
};

// Whether the host's buffers can serve the plug-in's buses: on each bus the host uses, no buffer
// the plug-in reads or writes is missing (extra buffers are fine: outputs beyond the bus's channels
// are cleared), and the buses the host passed no buffers for are those it switched off.
template <typename FloatType>
bool hostBusesAreUsable (HostBus* first, HostBus* last, const std::vector<DynamicChannelMapping>& map,
                         FewerBuffers fewer)
{
    if (static_cast<size_t> (std::distance (first, last)) > map.size())
        return false;

    auto mapping = map.begin();
    for (auto* bus = first; bus != last; ++bus, ++mapping)
    {
        if (! mapping->isHostActive())
            continue;

        const auto channelsOfBus = static_cast<int> (mapping->size());
        if (fewer == FewerBuffers::refused && bus->numChannels < channelsOfBus)
            return false;

        const auto used = std::min (channelsOfBus, static_cast<int> (bus->numChannels));
        auto** channels = getAudioBusPointer (detail::Tag<FloatType>{}, *bus);
        if (used > 0 && (channels == nullptr || std::any_of (channels, channels + used,
                                                             [] (const auto* channel) { return channel == nullptr; })))
            return false;
    }

    return std::none_of (mapping, map.end(), [] (const auto& m) { return m.isHostActive(); });
}

template <typename FloatType>
void readHostInputs (Steinberg::Vst::ProcessData& data, size_t hostInputs, ScratchBuffer<FloatType>& scratch,
                     const std::vector<DynamicChannelMapping>& map, std::vector<FloatType*>& channels)
{
    const auto numSamples = static_cast<size_t> (data.numSamples);

    for (size_t busIndex = 0; busIndex < map.size(); ++busIndex)
    {
        const auto& mapping = map[busIndex];
        if (! mapping.isClientActive())
            continue;

        const auto busStart = channels.size();
        for (size_t channel = 0; channel < mapping.size(); ++channel)
            channels.push_back (scratch.getNextChannelBuffer());

        if (mapping.isHostActive() && busIndex < hostInputs)
        {
            auto** host = getAudioBusPointer (detail::Tag<FloatType>{}, data.inputs[busIndex]);
            for (size_t channel = 0; channel < mapping.size(); ++channel)
            {
                const auto ours = busStart + static_cast<size_t> (mapping.getJuceChannelForVst3Channel ((int)channel));
                FloatVectorOperations::copy (channels[ours], host[channel], numSamples);
            }
        }
        else
        {
            for (size_t channel = busStart; channel < channels.size(); ++channel)
                FloatVectorOperations::clear (channels[channel], numSamples);
        }
    }
}

template <typename FloatType>
void writeHostOutputs (Steinberg::Vst::ProcessData& data, size_t hostOutputs,
                       const std::vector<DynamicChannelMapping>& map, const AudioBuffer<FloatType>& buffer)
{
    const auto numSamples = static_cast<size_t> (data.numSamples);

    for (size_t busIndex = 0, busStart = 0; busIndex < map.size(); ++busIndex)
    {
        const auto& mapping = map[busIndex];

        if (mapping.isHostActive() && busIndex < hostOutputs)
        {
            auto& bus = data.outputs[busIndex];
            auto** host = getAudioBusPointer (detail::Tag<FloatType>{}, bus);
            const auto ours = mapping.isClientActive() ? mapping.size() : 0;

            for (size_t channel = 0; host != nullptr && channel < static_cast<size_t> (bus.numChannels); ++channel)
            {
                if (channel < ours)
                {
                    const auto from =
                        busStart + static_cast<size_t> (mapping.getJuceChannelForVst3Channel ((int)channel));
                    FloatVectorOperations::copy (host[channel], buffer.getReadPointer ((int)from), numSamples);
                }
                else if (host[channel] != nullptr)
                {
                    FloatVectorOperations::clear (host[channel], numSamples);
                }
            }
        }

        if (mapping.isClientActive())
            busStart += mapping.size();
    }
}
} // namespace glimmerbox_vst3

#if JUCE_MAJOR_VERSION < 8
template <>
bool validateLayouts<float, Steinberg::Vst::AudioBusBuffers*> (Steinberg::Vst::AudioBusBuffers* first,
                                                               Steinberg::Vst::AudioBusBuffers* last,
                                                               const std::vector<DynamicChannelMapping>& map)
{
    return glimmerbox_vst3::hostBusesAreUsable<float> (first, last, map, glimmerbox_vst3::FewerBuffers::refused);
}

template <>
bool validateLayouts<double, Steinberg::Vst::AudioBusBuffers*> (Steinberg::Vst::AudioBusBuffers* first,
                                                                Steinberg::Vst::AudioBusBuffers* last,
                                                                const std::vector<DynamicChannelMapping>& map)
{
    return glimmerbox_vst3::hostBusesAreUsable<double> (first, last, map, glimmerbox_vst3::FewerBuffers::refused);
}

template <>
void ClientBufferMapperData<float>::setUpInputChannels (Steinberg::Vst::ProcessData& data, size_t vstInputs,
                                                        ScratchBuffer<float>& scratch,
                                                        const std::vector<DynamicChannelMapping>& map,
                                                        std::vector<float*>& channelList)
{
    glimmerbox_vst3::readHostInputs (data, vstInputs, scratch, map, channelList);
}

template <>
void ClientBufferMapperData<double>::setUpInputChannels (Steinberg::Vst::ProcessData& data, size_t vstInputs,
                                                         ScratchBuffer<double>& scratch,
                                                         const std::vector<DynamicChannelMapping>& map,
                                                         std::vector<double*>& channelList)
{
    glimmerbox_vst3::readHostInputs (data, vstInputs, scratch, map, channelList);
}

#else
template <>
bool validateLayouts<Direction::output, float, Steinberg::Vst::AudioBusBuffers*> (
    Steinberg::Vst::AudioBusBuffers* first, Steinberg::Vst::AudioBusBuffers* last,
    const std::vector<DynamicChannelMapping>& map)
{
    return glimmerbox_vst3::hostBusesAreUsable<float> (first, last, map, glimmerbox_vst3::FewerBuffers::filled);
}

template <>
bool validateLayouts<Direction::output, double, Steinberg::Vst::AudioBusBuffers*> (
    Steinberg::Vst::AudioBusBuffers* first, Steinberg::Vst::AudioBusBuffers* last,
    const std::vector<DynamicChannelMapping>& map)
{
    return glimmerbox_vst3::hostBusesAreUsable<double> (first, last, map, glimmerbox_vst3::FewerBuffers::filled);
}
#endif

template <>
void ClientRemappedBuffer<float>::copyToHostOutputBuses (size_t vstOutputs) const
{
    glimmerbox_vst3::writeHostOutputs (data, vstOutputs, *outputMap, buffer);
}

template <>
void ClientRemappedBuffer<double>::copyToHostOutputBuses (size_t vstOutputs) const
{
    glimmerbox_vst3::writeHostOutputs (data, vstOutputs, *outputMap, buffer);
}
} // namespace juce

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>

#undef XWindowSystem

#include "PluginProcessor.h"

namespace
{
// The processor as a VST3 host meets it. The host keeps a copy of every value of its own, which the
// wrapper does not update while it hands the host's value over, so the host is told whenever the
// plug-in stores a value other than the one it set (the switch as exactly 0 or 1, the gains in
// 0.001 steps). A VST3 host also lists the one program as a preset, which needs a name.
class Vst3Processor final : public GlimmerboxAudioProcessor, public juce::VST3ClientExtensions
{
public:
    Vst3Processor() { tellHostOfStoredValues(); }

    // The host's edit handler, given when the wrapper connects its parts.
    void setIComponentHandler (Steinberg::FUnknown* handler) override
    {
        componentHandler.store (handler, std::memory_order_release);
    }

    const juce::String getProgramName (int) override { return "Default"; }

protected:
    // The wrapper ignores a parameter's notifications while it hands the host's value over (so as
    // not to echo it); this one carries the value the plug-in stored instead, so it goes through. On
    // the audio thread, where automation arrives with a block, the host receives it among the block's
    // output parameter changes; elsewhere the processor repeats it on the message thread, where the
    // wrapper passes it to the host's edit handler at once.
    void announceStoredValue (juce::AudioProcessorParameter& parameter, float storedValue) override
    {
        const juce::ScopedValueSetter<bool> asThePluginsOwnChange (juce::inParameterChangedCallback, false);
        parameter.sendValueChangedMessageToListeners (storedValue);
    }

    // The host's edit handler, called directly: the wrapper's own route to it goes through the
    // plug-in's message thread. The identifier is the one the wrapper gives the parameter.
    bool announceStoredValueOnHostThread (juce::AudioProcessorParameter& parameter, float storedValue) override
    {
        Steinberg::FUnknownPtr<Steinberg::Vst::IComponentHandler> handler (
            componentHandler.load (std::memory_order_acquire));
        if (handler == nullptr)
            return false;

        handler->performEdit (wrapperParameterId (parameter), static_cast<Steinberg::Vst::ParamValue> (storedValue));
        return true;
    }

private:
    static Steinberg::Vst::ParamID wrapperParameterId (juce::AudioProcessorParameter& parameter)
    {
        const auto id = juce::LegacyAudioParameter::getParamID (&parameter, false);
#if JUCE_FORCE_USE_LEGACY_PARAM_IDS
        return static_cast<Steinberg::Vst::ParamID> (id.getIntValue());
#else
        auto paramId = static_cast<Steinberg::Vst::ParamID> (id.hashCode());
#if JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS
        paramId &= ~(static_cast<Steinberg::Vst::ParamID> (1) << (sizeof (Steinberg::Vst::ParamID) * 8 - 1));
#endif
        return paramId;
#endif
    }

    std::atomic<Steinberg::FUnknown*> componentHandler{ nullptr };
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Vst3Processor(); }

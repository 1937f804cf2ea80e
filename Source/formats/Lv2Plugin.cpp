// The LV2 plug-in around the same processor as the other formats: the instance with its audio and
// control ports, the state extension, and lv2_descriptor. Its window is Lv2Ui.cpp, the bundle's
// description Lv2Turtle.cpp.
//
// The settings are control ports, one per row of the parameter table, so that every LV2 host
// (Ardour's generic controls and automation, lv2apply and jalv's command line, MOD) knows their
// values:
// - The host's port values reach the parameters in run(), and only when a port has changed since
//   run() or a restore last looked at it: a state or an editor change of the plug-in's own is not
//   undone by a port the host has not touched since. A host that restores a state sets the ports it
//   saved with it afterwards, so the two agree after a restore; a state saved without port values
//   (sessions of builds that had no control ports) keeps its sound.
// - Changes of the plug-in's own (the window, a restored state) go to the host through the UI,
//   which writes them to the ports (and opens and closes the host's gestures with ui:touch). A
//   port a drag is moving is not followed until the drag ends, so a host that hands the UI's
//   writes over late does not pull the fader back.
//
// Nothing here connects to an X server before the window opens (LazyXWindowSystem.h says why).

#include "LazyXWindowSystem.h"

#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace glimmerbox::lv2
{
namespace
{
// The names the framework's LV2 client used, so that sessions saved by earlier builds restore.
constexpr const char* stateKeyUri = JucePlugin_LV2URI ":StateString"; // the chunk, as base64 text
constexpr const char* programKeyUri = JucePlugin_LV2URI ":Program";   // a preset's program number

// Used when the host names no largest block (the processor works longer ones through in slices).
constexpr int defaultMaxBlockLength = 4096;

int maxBlockLengthOf (const LV2_Feature* const* features, const LV2_URID_Map* map)
{
    const auto* options = featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    if (options == nullptr || map == nullptr)
        return defaultMaxBlockLength;

    const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        if (option->key == key && option->type == intType && option->size == sizeof (int32_t) &&
            option->value != nullptr)
            return juce::jmax (1, static_cast<int> (*static_cast<const int32_t*> (option->value)));
    return defaultMaxBlockLength;
}

float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

bool isControl (int index) noexcept { return index >= 0 && index < static_cast<int> (parameterCount); }
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    // The processor learns which format wraps it, as in the framework's own clients.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (::createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->enableAllBuses();
    return processor;
}

PerParameter<juce::RangedAudioParameter*> controlsOf (juce::AudioProcessor& processor)
{
    PerParameter<juce::RangedAudioParameter*> controls{};
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < parameterCount && static_cast<int> (i) < parameters.size(); ++i)
        controls[i] = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
    return controls;
}

bool matchesTable (juce::AudioProcessor& processor)
{
    if (processor.getParameters().size() != static_cast<int> (parameterCount))
        return false;

    const auto controls = controlsOf (processor);
    for (size_t i = 0; i < parameterCount; ++i)
        if (controls[i] == nullptr || controls[i]->getParameterID() != parameterTable[i].id)
            return false;
    return true;
}

//==============================================================================
Instance::Instance (double sampleRate, const LV2_Feature* const* features) :
    map (featureData<const LV2_URID_Map*> (features, LV2_URID__map))
{
    if (map != nullptr)
    {
        stateKey = map->map (map->handle, stateKeyUri);
        programKey = map->map (map->handle, programKeyUri);
        atomString = map->map (map->handle, LV2_ATOM__String);
        atomInt = map->map (map->handle, LV2_ATOM__Int);
    }

    for (size_t i = 0; i < parameterCount; ++i)
        shared[i].lastSeenPortValue = controls[i] != nullptr ? plainValueOf (*controls[i]) : 0.0f;

    const int maxBlockLength = maxBlockLengthOf (features, map);
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor->prepareToPlay (sampleRate, maxBlockLength);
    crossedBuffers.setSize (2, juce::jmin (maxBlockLength, defaultMaxBlockLength));
    processor->addListener (this);
}

Instance::~Instance()
{
    processor->removeListener (this);
    processor->releaseResources();
}

void Instance::connect (uint32_t port, void* data) noexcept
{
    if (port < firstControl)
        audio[port] = static_cast<float*> (data);
    else if (port < numPorts)
        controlPorts[port - firstControl] = static_cast<const float*> (data);
}

void Instance::run (uint32_t frames) noexcept
{
    followControlPorts();

    float* const in1 = audio[audioIn1];
    float* const in2 = audio[audioIn2];
    float* const out1 = audio[audioOut1];
    float* const out2 = audio[audioOut2];
    if (in1 == nullptr || in2 == nullptr || out1 == nullptr || out2 == nullptr || frames == 0)
        return;

    const int n = static_cast<int> (juce::jmin (frames, static_cast<uint32_t> (std::numeric_limits<int>::max())));

    // Hosts may hand one buffer to an input and an output: the same channel is processed in
    // place; crossed channels (an output that is the other channel's input) go through our own.
    if (out1 == in2 || out2 == in1)
    {
        processCrossed (in1, in2, out1, out2, n);
        return;
    }

    if (out1 != in1)
        std::memmove (out1, in1, static_cast<size_t> (n) * sizeof (float));
    if (out2 != in2)
        std::memmove (out2, in2, static_cast<size_t> (n) * sizeof (float));

    float* channels[] = { out1, out2 };
    juce::AudioBuffer<float> buffer (channels, 2, n);
    processor->processBlock (buffer, midi);
}

LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    const auto text = chunk.toBase64Encoding();
    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    if (const auto* data = retrieve (handle, stateKey, &size, &type, &flags))
    {
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        // The text may or may not include its terminating zero.
        const auto* text = static_cast<const char*> (data);
        const auto length = static_cast<size_t> (std::find (text, text + size, '\0') - text);
        juce::MemoryBlock chunk;
        if (chunk.fromBase64Encoding (juce::String::fromUTF8 (text, static_cast<int> (length))))
        {
            processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
            takePortsAsSeen();
        }
        return LV2_STATE_SUCCESS;
    }

    // Earlier builds' bundle preset named the one program, which holds no settings of its own.
    if (const auto* data = retrieve (handle, programKey, &size, &type, &flags))
    {
        if (type != atomInt || size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        int32_t program = 0;
        std::memcpy (&program, data, sizeof (program));
        processor->setCurrentProgram (program);
        return LV2_STATE_SUCCESS;
    }

    return LV2_STATE_ERR_NO_PROPERTY;
}

float Instance::valueOf (size_t control) const { return plainValueOf (*controls[control]); }

bool Instance::portHasShown (size_t control, float value) const noexcept
{
    return sameBits (value, shared[control].lastSeenPortValue.load (std::memory_order_relaxed));
}

// The restored state holds the settings now: what the ports hold at this moment is what the host
// had before, and only a change of the host's after it is followed. (A host that restores the port
// values saved with the state sets them after this, and run() takes them as such a change; a host
// that restores none, as with sessions of builds without control ports, keeps the state's settings
// until it moves a port.)
void Instance::takePortsAsSeen() noexcept
{
    for (size_t i = 0; i < parameterCount; ++i)
        if (const float* port = controlPorts[i])
            shared[i].lastSeenPortValue.store (*port, std::memory_order_relaxed);
}

void Instance::followControlPorts() noexcept
{
    for (size_t i = 0; i < parameterCount; ++i)
    {
        const float* port = controlPorts[i];
        if (port == nullptr)
            continue;

        auto& state = shared[i];
        const float value = *port;
        if (sameBits (value, state.lastSeenPortValue.load (std::memory_order_relaxed)))
            continue;
        state.lastSeenPortValue.store (value, std::memory_order_relaxed);

        // While the window drags it, the fader leads; the host's port catches up after.
        if (state.begun.load (std::memory_order_relaxed) != state.ended.load (std::memory_order_relaxed) ||
            std::isnan (value))
            continue;

        // The same call the other formats' hosts reach: the parameter snaps and stores the value.
        controls[i]->setValue (controls[i]->convertTo0to1 (value));
        state.changedForHost.store (false, std::memory_order_relaxed);
    }
}

void Instance::processCrossed (const float* in1, const float* in2, float* out1, float* out2, int n) noexcept
{
    const int capacity = crossedBuffers.getNumSamples();
    for (int start = 0; start < n; start += capacity)
    {
        const int length = juce::jmin (capacity, n - start);
        float* channels[] = { crossedBuffers.getWritePointer (0), crossedBuffers.getWritePointer (1) };
        std::memcpy (channels[0], in1 + start, static_cast<size_t> (length) * sizeof (float));
        std::memcpy (channels[1], in2 + start, static_cast<size_t> (length) * sizeof (float));
        juce::AudioBuffer<float> buffer (channels, 2, length);
        processor->processBlock (buffer, midi);
        std::memcpy (out1 + start, channels[0], static_cast<size_t> (length) * sizeof (float));
        std::memcpy (out2 + start, channels[1], static_cast<size_t> (length) * sizeof (float));
    }
}

// Called by setValueNotifyingHost: the window, a restored state. run() sets values silently.
void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (isControl (index))
        shared[static_cast<size_t> (index)].changedForHost = true;
}

void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (isControl (index))
        ++shared[static_cast<size_t> (index)].begun;
}

void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (isControl (index))
        ++shared[static_cast<size_t> (index)].ended;
}

//==============================================================================
namespace
{
Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

const LV2_State_Interface stateInterface{
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
    { return instanceOf (handle).save (store, state); },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
        const LV2_Feature* const*) { return instanceOf (handle).restore (retrieve, state); }
};

const LV2_Descriptor pluginDescriptor{
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        auto instance = std::make_unique<Instance> (sampleRate, features);
        return instance->isValid() ? instance.release() : nullptr;
    },
    [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
    [] (LV2_Handle) {},
    [] (LV2_Handle handle, uint32_t frames) { instanceOf (handle).run (frames); },
    [] (LV2_Handle) {},
    [] (LV2_Handle handle) { delete &instanceOf (handle); },
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &stateInterface;
        if (std::strcmp (uri, bundleDescriptionWriterUri) == 0)
            return &bundleDescriptionWriter;
        return nullptr;
    }
};
} // namespace
} // namespace glimmerbox::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &glimmerbox::lv2::pluginDescriptor : nullptr;
}

#include "PluginProcessor.h"

// LV2 hosts read the values back from the plug-in's ports, so the processor serves them as it is.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GlimmerboxAudioProcessor(); }

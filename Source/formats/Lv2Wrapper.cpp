// The plug-in's LV2 entry points, around the same processor as the other formats: the plug-in
// (audio and four control ports, the state extension), its window as an X11 UI with instance
// access, and the bundle's description, written by the build.
//
// The four settings are control ports, so that every LV2 host (Ardour's generic controls and
// automation, lv2apply and jalv's command line, MOD) knows their values:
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

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
// The processor classes; the plug-in client's module header stopped including them in JUCE 9.
#include <juce_audio_processors/juce_audio_processors.h>
// The framework's plug-in message thread, and the loop a host's UI idle calls drive (JUCE 8 keeps
// them under detail/).
#if __has_include(<juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>)
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#else
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

namespace glimmerbox::lv2::framework
{
#if JUCE_MAJOR_VERSION >= 8
using juce::detail::HostDrivenEventLoop;
using juce::detail::MessageThread;
#else
using juce::HostDrivenEventLoop;
using juce::MessageThread;
#endif
} // namespace glimmerbox::lv2::framework

#undef XWindowSystem

#include <lv2/core/lv2.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

namespace glimmerbox::lv2
{
namespace
{
// Port indices, as dsp.ttl declares them. The controls follow the processor's parameter order.
enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    firstControl,
    numPorts = firstControl + 4
};
constexpr size_t numControls = numPorts - firstControl;

const juce::String pluginUri (JucePlugin_LV2URI);
// The names the framework's LV2 client used, so that sessions saved by earlier builds restore.
const juce::String uiUri = pluginUri + ":UI";
const juce::String stateKeyUri = pluginUri + ":StateString"; // the chunk, as base64 text
const juce::String programKeyUri = pluginUri + ":Program";   // a preset's program number

// Used when the host names no largest block (the processor works longer ones through in slices).
constexpr int defaultMaxBlockLength = 4096;

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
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

// The processor's four parameters in port order; null if it has other ones (never: the TTL is
// written from the same processor).
std::array<juce::RangedAudioParameter*, numControls> controlsOf (juce::AudioProcessor& processor)
{
    std::array<juce::RangedAudioParameter*, numControls> controls{};
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < numControls && static_cast<int> (i) < parameters.size(); ++i)
        controls[i] = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
    return controls;
}

bool hasFourControls (juce::AudioProcessor& processor)
{
    const auto controls = controlsOf (processor);
    return processor.getParameters().size() == static_cast<int> (numControls) &&
           std::all_of (controls.begin(), controls.end(), [] (auto* c) { return c != nullptr; });
}

float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

//==============================================================================
class Instance : private juce::AudioProcessorListener
{
public:
    Instance (double sampleRate, const LV2_Feature* const* features) :
        map (featureData<const LV2_URID_Map*> (features, LV2_URID__map))
    {
        if (map != nullptr)
        {
            stateKey = map->map (map->handle, stateKeyUri.toRawUTF8());
            programKey = map->map (map->handle, programKeyUri.toRawUTF8());
            atomString = map->map (map->handle, LV2_ATOM__String);
            atomInt = map->map (map->handle, LV2_ATOM__Int);
        }

        for (size_t i = 0; i < numControls; ++i)
            lastSeenPortValue[i] = controls[i] != nullptr ? plainValueOf (*controls[i]) : 0.0f;

        const int maxBlockLength = maxBlockLengthOf (features, map);
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
        processor->prepareToPlay (sampleRate, maxBlockLength);
        crossedBuffers.setSize (2, juce::jmin (maxBlockLength, defaultMaxBlockLength));
        processor->addListener (this);
    }

    ~Instance() override
    {
        processor->removeListener (this);
        processor->releaseResources();
    }

    bool isValid() const { return hasFourControls (*processor); }

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    void connect (uint32_t port, void* data) noexcept
    {
        if (port < firstControl)
            audio[port] = static_cast<float*> (data);
        else if (port < numPorts)
            controlPorts[port - firstControl] = static_cast<const float*> (data);
    }

    void run (uint32_t frames) noexcept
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

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (map == nullptr)
            return LV2_STATE_ERR_NO_FEATURE;

        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        const auto text = chunk.toBase64Encoding();
        return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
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

    // For the UI, on its thread: whether the plug-in changed a setting of its own that the host
    // has not been told of (and forgets it), and how many gestures on it have begun and ended.
    bool takeChangeForHost (size_t control) noexcept { return changedForHost[control].exchange (false); }
    int gesturesBegun (size_t control) const noexcept { return begun[control].load(); }
    int gesturesEnded (size_t control) const noexcept { return ended[control].load(); }
    float valueOf (size_t control) const { return plainValueOf (*controls[control]); }
    // Whether run() has found `value` in the control's port: the host has taken a write of it.
    bool portHasShown (size_t control, float value) const noexcept
    {
        return sameBits (value, lastSeenPortValue[control].load (std::memory_order_relaxed));
    }

private:
    // The restored state holds the settings now: what the ports hold at this moment is what the
    // host had before, and only a change of the host's after it is followed. (A host that restores
    // the port values saved with the state sets them after this, and run() takes them as such a
    // change; a host that restores none, as with sessions of builds without control ports, keeps
    // the state's settings until it moves a port.)
    void takePortsAsSeen() noexcept
    {
        for (size_t i = 0; i < numControls; ++i)
            if (const float* port = controlPorts[i])
                lastSeenPortValue[i].store (*port, std::memory_order_relaxed);
    }

    void followControlPorts() noexcept
    {
        for (size_t i = 0; i < numControls; ++i)
        {
            const float* port = controlPorts[i];
            if (port == nullptr)
                continue;

            const float value = *port;
            if (sameBits (value, lastSeenPortValue[i].load (std::memory_order_relaxed)))
                continue;
            lastSeenPortValue[i].store (value, std::memory_order_relaxed);

            // While the window drags it, the fader leads; the host's port catches up after.
            if (begun[i].load (std::memory_order_relaxed) != ended[i].load (std::memory_order_relaxed) ||
                std::isnan (value))
                continue;

            // The same call the other formats' hosts reach: the parameter snaps and stores the value.
            controls[i]->setValue (controls[i]->convertTo0to1 (value));
            changedForHost[i].store (false, std::memory_order_relaxed);
        }
    }

    void processCrossed (const float* in1, const float* in2, float* out1, float* out2, int n) noexcept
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

    static bool isControl (int index) noexcept { return index >= 0 && index < static_cast<int> (numControls); }

    // Called by setValueNotifyingHost: the window, a restored state. run() sets values silently.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (isControl (index))
            changedForHost[static_cast<size_t> (index)] = true;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (isControl (index))
            ++begun[static_cast<size_t> (index)];
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (isControl (index))
            ++ended[static_cast<size_t> (index)];
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The framework's own set-up and, while no window is open, its message thread (which connects
    // to no X server: LazyXWindowSystem.h).
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<framework::MessageThread> messageThread;

    std::unique_ptr<juce::AudioProcessor> processor = createProcessor();
    const std::array<juce::RangedAudioParameter*, numControls> controls = controlsOf (*processor);
    const LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0, programKey = 0, atomString = 0, atomInt = 0;

    std::array<float*, firstControl> audio{};
    std::array<const float*, numControls> controlPorts{};
    // Written by run() and by a restore on the host's other thread.
    std::array<std::atomic<float>, numControls> lastSeenPortValue{};
    std::array<std::atomic<bool>, numControls> changedForHost{};
    std::array<std::atomic<int>, numControls> begun{}, ended{};

    juce::AudioBuffer<float> crossedBuffers;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Instance)
};

//==============================================================================
// The editor in a window of the host's (ui:parent). While it exists the host's UI thread is the
// framework's message thread, run from the host's idle calls, as in the framework's LV2 client.
class Ui : public juce::Component
{
public:
    Ui (Instance& instanceIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
        const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn) :
        instance (instanceIn),
        write (writeIn), controller (controllerIn), resize (resizeIn), touch (touchIn)
    {
        for (size_t i = 0; i < numControls; ++i)
            sentGestures[i] = { instance.gesturesBegun (i), instance.gesturesEnded (i), false };

        // One window per instance: a second UI would share the first one's editor.
        if (instance.getProcessor().getActiveEditor() != nullptr)
            return;
#if JUCE_MAJOR_VERSION >= 9
        // JUCE 9 renamed createEditorIfNeeded() and deprecated the old name.
        editor.reset (instance.getProcessor().createEditorAndMakeActive());
#else
        editor.reset (instance.getProcessor().createEditorIfNeeded());
#endif
        if (editor == nullptr)
            return;

        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        addToDesktop (0, parent);
        setVisible (true);

        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());
    }

    ~Ui() override
    {
        if (editor != nullptr)
        {
            instance.getProcessor().editorBeingDeleted (editor.get());
            editor.reset();
        }
        removeFromDesktop();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }
    LV2UI_Widget widget() { return reinterpret_cast<LV2UI_Widget> (getWindowHandle()); }

    int idle()
    {
        eventLoop->processPendingEvents();
        tellHostOfChanges();
        return 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    // Writes what the plug-in changed itself to the host's ports, inside the host's gesture when
    // there was one. Hosts that hand the UI's writes over to their audio thread (the framework's own
    // LV2 host among them) apply and announce them later, so a gesture ends only once run() has
    // found its last write in the port, or after endWaitMs for a host that runs no audio. A gesture
    // that begins meanwhile ends the waiting one first.
    void tellHostOfChanges()
    {
        const bool canTouch = touch != nullptr && touch->touch != nullptr;
        const auto now = juce::Time::getMillisecondCounter();
        for (size_t i = 0; i < numControls; ++i)
        {
            const uint32_t port = static_cast<uint32_t> (firstControl + i);
            auto& sent = sentGestures[i];
            const int begun = instance.gesturesBegun (i);
            const int ended = instance.gesturesEnded (i);

            if (sent.endDue && (begun != sent.begun || hostHasLastWrite (i, now)))
            {
                if (canTouch)
                    touch->touch (touch->handle, port, false);
                sent.endDue = false;
                sent.unconfirmedWrite.reset();
            }

            if (begun != sent.begun && canTouch)
                touch->touch (touch->handle, port, true);

            if (instance.takeChangeForHost (i))
            {
                const float value = instance.valueOf (i);
                write (controller, port, sizeof (float), 0, &value);
                sent.unconfirmedWrite = value;
                sent.lastWriteAt = now;
            }

            sent.endDue = sent.endDue || ((begun != sent.begun || ended != sent.ended) && begun == ended);
            sent.begun = begun;
            sent.ended = ended;
        }
    }

    bool hostHasLastWrite (size_t control, juce::uint32 now) const noexcept
    {
        const auto& sent = sentGestures[control];
        return ! sent.unconfirmedWrite || instance.portHasShown (control, *sent.unconfirmedWrite) ||
               now - sent.lastWriteAt >= endWaitMs;
    }

    static constexpr juce::uint32 endWaitMs = 500;

    struct SentGestures
    {
        int begun = 0, ended = 0;
        bool endDue = false;
        std::optional<float> unconfirmedWrite{}; // the last value written, until the host has it
        juce::uint32 lastWriteAt = 0;
    };

    juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;
    Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    std::array<SentGestures, numControls> sentGestures{};
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ui)
};

//==============================================================================
// The bundle's description, written by the build from the processor itself (the framework's build
// step loads the library and asks it for the hook below), so that ports, names, ranges and version
// always match the code.
juce::String number (float value) { return juce::String (value); }

juce::String controlPortTurtle (const juce::RangedAudioParameter& parameter, uint32_t index)
{
    const auto& range = parameter.getNormalisableRange();
    juce::String ttl;
    ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << static_cast<int> (index) << " ;\n"
        << "\t\tlv2:symbol \"" << parameter.getParameterID() << "\" ;\n"
        << "\t\tlv2:name \"" << parameter.getName (1024) << "\" ;\n"
        << "\t\tlv2:default " << number (range.convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
        << "\t\tlv2:minimum " << number (range.start) << " ;\n"
        << "\t\tlv2:maximum " << number (range.end) << " ;\n";
    if (parameter.isBoolean())
        ttl << "\t\tlv2:portProperty lv2:toggled ;\n";
    else if (range.interval > 0.0f)
        ttl << "\t\tpprops:rangeSteps " << juce::roundToInt ((range.end - range.start) / range.interval) + 1 << " ;\n";
    return ttl;
}

juce::String audioPortTurtle (bool input, int channel, uint32_t index)
{
    juce::String ttl;
    ttl << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
        << "\t\tlv2:index " << static_cast<int> (index) << " ;\n"
        << "\t\tlv2:symbol \"" << (input ? "audio_in_" : "audio_out_") << channel + 1 << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "Audio In " : "Audio Out ") << channel + 1 << "\" ;\n"
        << "\t\tpg:group <" << pluginUri << (input ? ":input_group_1" : ":output_group_1") << "> ;\n"
        << "\t\tlv2:designation pg:" << (channel == 0 ? "left" : "right") << " ;\n";
    return ttl;
}

juce::String manifestTurtle (const juce::String& binary)
{
    juce::String ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n";
    return ttl;
}

juce::String dspTurtle (juce::AudioProcessor& processor)
{
    const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
    juce::String ttl;
    ttl << "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
        << "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
        << "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        << "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n\n";

    for (const bool input : { true, false })
        ttl << "<" << pluginUri << (input ? ":input_group_1" : ":output_group_1") << ">\n"
            << "\ta pg:" << (input ? "InputGroup" : "OutputGroup") << " , pg:StereoGroup ;\n"
            << "\tlv2:name \"" << (input ? "Input" : "Output") << "\" ;\n"
            << "\tlv2:symbol \"" << (input ? "input_group_1" : "output_group_1") << "\" .\n\n";

    // LV2 has no major version: 1.0.5 is minor 0, micro 5, and the release names it whole.
    ttl << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;\n"
        << "\tdoap:name \"" << processor.getName() << "\" ;\n"
        << "\trdfs:comment \"A three-band high-frequency enhancer: lifts the top octaves by up to 14 dB, "
           "leaving the lows untouched.\" ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:maintainer [\n"
        << "\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name \"" << JucePlugin_Manufacturer << "\" ;\n"
        << "\t] ;\n"
        << "\tdoap:release [\n"
        << "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" << JucePlugin_VersionString << "\" ;\n"
        << "\t] ;\n"
        << "\tlv2:minorVersion " << version[version.size() - 2].getIntValue() << " ;\n"
        << "\tlv2:microVersion " << version[version.size() - 1].getIntValue() << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\tpg:mainInput <" << pluginUri << ":input_group_1> ;\n"
        << "\tpg:mainOutput <" << pluginUri << ":output_group_1> ;\n"
        << "\tlv2:port [\n";

    ttl << audioPortTurtle (true, 0, audioIn1) << "\t] , [\n"
        << audioPortTurtle (true, 1, audioIn2) << "\t] , [\n"
        << audioPortTurtle (false, 0, audioOut1) << "\t] , [\n"
        << audioPortTurtle (false, 1, audioOut2);

    const auto controls = controlsOf (processor);
    for (size_t i = 0; i < numControls; ++i)
        ttl << "\t] , [\n" << controlPortTurtle (*controls[i], static_cast<uint32_t> (firstControl + i));
    ttl << "\t] .\n";
    return ttl;
}

juce::String uiTurtle()
{
    juce::String ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix ui:  <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <" LV2_INSTANCE_ACCESS_URI "> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:noUserResize , ui:touch ;\n"
        << "\tlv2:extensionData ui:idleInterface .\n";
    return ttl;
}

int writeBundleDescription (const char* libraryPath)
{
    const juce::ScopedJuceInitialiser_GUI scope;
    const auto processor = createProcessor();
    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (libraryPath));
    if (! hasFourControls (*processor))
    {
        std::cerr << "the processor does not have the four controls the LV2 ports describe\n";
        return 1;
    }

    const std::pair<const char*, juce::String> files[] = {
        { "manifest.ttl", manifestTurtle (juce::URL::addEscapeChars (library.getFileName(), false)) },
        { "dsp.ttl", dspTurtle (*processor) },
        { "ui.ttl", uiTurtle() },
    };
    for (const auto& [name, text] : files)
    {
        if (! library.getSiblingFile (name).replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "cannot write " << library.getSiblingFile (name).getFullPathName() << '\n';
            return 1;
        }
    }
    return 0;
}

// The framework's build step (juce_lv2_helper) asks the built library for this to write the
// bundle's Turtle files.
struct BundleDescriptionWriter
{
    int (*write) (const char* libraryPath);
};
constexpr const char* bundleDescriptionWriterUri = "https://lv2-extensions.juce.com/turtle_recall";
const BundleDescriptionWriter bundleDescriptionWriter{ writeBundleDescription };

//==============================================================================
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

Ui& uiOf (LV2UI_Handle handle) { return *static_cast<Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface{ [] (LV2UI_Handle handle) { return uiOf (handle).idle(); } };

const LV2UI_Descriptor uiDescriptor{
    "",
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* instance = featureData<Instance*> (features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = featureData<LV2UI_Widget> (features, LV2_UI__parent);
        if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
            return nullptr;

        // This thread becomes the framework's message thread before any component exists.
        const juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;

        auto ui = std::make_unique<Ui> (*instance, write, controller, parent,
                                        featureData<const LV2UI_Resize*> (features, LV2_UI__resize),
                                        featureData<const LV2UI_Touch*> (features, LV2_UI__touch));
        if (! ui->hasEditor())
            return nullptr;
        *widget = ui->widget();
        return ui.release();
    },
    [] (LV2UI_Handle handle)
    {
        // ... and stays it until the last component has gone.
        const juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;
        delete &uiOf (handle);
    },
    // The window follows the processor itself; the ports reach it through run().
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr; }
};
} // namespace
} // namespace glimmerbox::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &glimmerbox::lv2::pluginDescriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor = []
    {
        auto d = glimmerbox::lv2::uiDescriptor;
        d.URI = glimmerbox::lv2::uiUri.toRawUTF8();
        return d;
    }();
    return index == 0 ? &descriptor : nullptr;
}

// The CLAP plug-in instance: its life cycle, processing with the host's events, the parameters as
// CLAP describes them (from the parameter table), and the state, which is the same chunk every
// other format saves. Its window is ClapWindow.cpp, its entry point ClapEntry.cpp.
//
// Nothing here connects to an X server before the window opens (LazyXWindowSystem.h says why).

#include "LazyXWindowSystem.h"

#include "ClapPlugin.h"
#include "ClapWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace glimmerbox::clap
{
namespace
{
// A chunk is a few hundred bytes; anything near this is not one of ours, and a host that streams
// without end must not take the memory with it.
constexpr size_t largestState = 1 << 20;

// Used until the host activates the plug-in with its own largest block.
constexpr int defaultMaxBlockLength = 4096;

float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool isParameter (clap_id id) noexcept { return id < parameterCount; }
bool isParameterIndex (int index) noexcept { return index >= 0 && index < static_cast<int> (parameterCount); }

// The processor, told of no format (the framework has no CLAP wrapper type), with all its buses on.
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    std::unique_ptr<juce::AudioProcessor> processor (::createPluginFilter());
    processor->enableAllBuses();
    return processor;
}

template <typename Event>
Event coreEvent (uint16_t type, clap_id id) noexcept
{
    Event event{};
    event.header.size = sizeof (Event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = type;
    event.header.flags = 0;
    event.param_id = id;
    return event;
}

// Whether a whole text (leading and trailing blanks aside) is one finite number.
bool parseNumber (const char* text, double& number)
{
    char* end = nullptr;
    const double parsed = std::strtod (text, &end);
    if (end == text || ! std::isfinite (parsed))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    number = parsed;
    return true;
}
} // namespace

//==============================================================================
Plugin::Plugin (const clap_host_t& hostIn, uint32_t channelsIn) :
    host (hostIn), channels (channelsIn), processor (createProcessor())
{
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (mono);
    }

    const auto& parameters = processor->getParameters();
    for (size_t i = 0; i < parameterCount && static_cast<int> (i) < parameters.size(); ++i)
        controls[i] = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);

    processor->setRateAndBufferSizeDetails (44100.0, defaultMaxBlockLength);
    processor->addListener (this);
}

Plugin::~Plugin()
{
    Window::destroy (gui);
    processor->removeListener (this);
    processor->releaseResources();
}

// Whether the processor has exactly the table's parameters, in its order: ids and indices are
// the table's rows.
bool Plugin::init()
{
    if (processor->getParameters().size() != static_cast<int> (parameterCount))
        return false;
    for (size_t i = 0; i < parameterCount; ++i)
        if (controls[i] == nullptr || controls[i]->getParameterID() != parameterTable[i].id)
            return false;

    // Asked here, never in create_plugin: the host is ready to answer from init on.
    const auto find = [this] (const char* id)
    { return host.get_extension != nullptr ? host.get_extension (&host, id) : nullptr; };
    extensions.params = static_cast<const clap_host_params_t*> (find (CLAP_EXT_PARAMS));
    extensions.timers = static_cast<const clap_host_timer_support_t*> (find (CLAP_EXT_TIMER_SUPPORT));
    extensions.fds = static_cast<const clap_host_posix_fd_support_t*> (find (CLAP_EXT_POSIX_FD_SUPPORT));
    extensions.threadCheck = static_cast<const clap_host_thread_check_t*> (find (CLAP_EXT_THREAD_CHECK));
    return true;
}

bool Plugin::activate (double sampleRate, uint32_t maxFrames)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || maxFrames == 0)
        return false;

    const int maxBlockLength = static_cast<int> (std::min<uint32_t> (maxFrames, std::numeric_limits<int>::max()));
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor->prepareToPlay (sampleRate, maxBlockLength);
    crossedBuffers.setSize (2, std::min (maxBlockLength, defaultMaxBlockLength));
    return true;
}

void Plugin::deactivate() { processor->releaseResources(); }

bool Plugin::startProcessing() noexcept
{
    processing = true;
    return true;
}

void Plugin::stopProcessing() noexcept { processing = false; }

// Asked for by a restored state (request_callback): the host reads the values again, as its own
// and not as changes to record.
void Plugin::onMainThread()
{
    if (valuesRestored.exchange (false) && extensions.params != nullptr && extensions.params->rescan != nullptr)
        extensions.params->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
}

//==============================================================================
// The block is worked through from one event's time to the next, so each value takes effect on
// the frame the host gave it.
clap_process_status Plugin::process (const clap_process_t& p) noexcept
{
    uint32_t next = 0;
    uint32_t start = 0;
    const uint32_t frames = p.frames_count;
    const uint32_t eventCount =
        p.in_events != nullptr && p.in_events->size != nullptr ? p.in_events->size (p.in_events) : 0;

    while (start < frames)
    {
        // Events due at or before this frame.
        uint32_t end = frames;
        while (next < eventCount)
        {
            const auto* event = p.in_events->get (p.in_events, next);
            if (event == nullptr)
            {
                ++next;
                continue;
            }
            if (event->time > start)
            {
                end = std::min (end, event->time);
                break;
            }
            applyEvent (*event);
            ++next;
        }
        processAudio (p, start, end - start);
        start = end;
    }
    // Events at or after the block's end still count, at its end.
    applyEvents (p.in_events, next, eventCount, next);

    tellHostOfOwnChanges (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void Plugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    uint32_t next = 0;
    const uint32_t eventCount = in != nullptr && in->size != nullptr ? in->size (in) : 0;
    applyEvents (in, 0, eventCount, next);
    tellHostOfOwnChanges (out);
}

void Plugin::applyEvents (const clap_input_events_t* in, uint32_t from, uint32_t to, uint32_t& next) noexcept
{
    for (next = from; next < to; ++next)
        if (const auto* event = in->get (in, next))
            applyEvent (*event);
}

// Values from the host: set on the parameter (which snaps and stores them) without notifying, as
// the other formats' hosts do; a value that is not a number is no setting, and is ignored.
void Plugin::applyEvent (const clap_event_header_t& event) noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE ||
        event.size < sizeof (clap_event_param_value_t))
        return;

    clap_event_param_value_t value;
    std::memcpy (&value, &event, sizeof (value));
    if (! isParameter (value.param_id) || ! std::isfinite (value.value))
        return;

    auto& parameter = *controls[value.param_id];
    parameter.setValue (parameter.convertTo0to1 (static_cast<float> (value.value)));
}

void Plugin::processAudio (const clap_process_t& p, uint32_t start, uint32_t length) noexcept
{
    if (length == 0 || p.audio_inputs_count < 1 || p.audio_outputs_count < 1 || p.audio_inputs == nullptr ||
        p.audio_outputs == nullptr)
        return;

    const auto& input = p.audio_inputs[0];
    auto& output = p.audio_outputs[0];
    output.constant_mask = 0;
    if (input.data32 == nullptr || output.data32 == nullptr)
        return;

    // The plug-in's channels, or one where a host hands the stereo plug-in a mono buffer; output
    // channels beyond those are silent.
    const uint32_t used = std::min ({ input.channel_count, output.channel_count, channels });
    for (uint32_t c = used; c < output.channel_count; ++c)
        if (output.data32[c] != nullptr)
            std::fill_n (output.data32[c] + start, length, 0.0f);
    if (used == 0)
        return;

    float* in[2] = { input.data32[0] + start, used > 1 ? input.data32[1] + start : nullptr };
    float* out[2] = { output.data32[0] + start, used > 1 ? output.data32[1] + start : nullptr };
    const int n = static_cast<int> (length);

    // An output that is the other channel's input goes through buffers of our own.
    if (used == 2 && (out[0] == in[1] || out[1] == in[0]))
    {
        const int capacity = crossedBuffers.getNumSamples();
        for (int from = 0; from < n && capacity > 0; from += capacity)
        {
            const int part = std::min (capacity, n - from);
            float* scratch[] = { crossedBuffers.getWritePointer (0), crossedBuffers.getWritePointer (1) };
            for (int c = 0; c < 2; ++c)
                std::memcpy (scratch[c], in[c] + from, static_cast<size_t> (part) * sizeof (float));
            juce::AudioBuffer<float> buffer (scratch, 2, part);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                std::memcpy (out[c] + from, scratch[c], static_cast<size_t> (part) * sizeof (float));
        }
        return;
    }

    for (uint32_t c = 0; c < used; ++c)
        if (out[c] != in[c])
            std::memmove (out[c], in[c], static_cast<size_t> (n) * sizeof (float));
    juce::AudioBuffer<float> buffer (out, static_cast<int> (used), n);
    processor->processBlock (buffer, midi);
}

// Gestures and values of the plug-in's own, in the order they happened for each parameter: a
// gesture begins for the host when one has begun and none is open for it, the value follows, and
// the gesture ends once every gesture begun has ended. What the host has no room for stays due.
void Plugin::tellHostOfOwnChanges (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    for (size_t i = 0; i < parameterCount; ++i)
    {
        auto& change = ownChanges[i];
        // Ended first: a gesture ends after it begins, so this never sees more ended than begun.
        const int ended = change.ended.load();
        const int begun = change.begun.load();
        const auto id = static_cast<clap_id> (i);

        if (! change.hostGestureOpen && begun != change.sentBegun)
        {
            const auto event = coreEvent<clap_event_param_gesture_t> (CLAP_EVENT_PARAM_GESTURE_BEGIN, id);
            if (! out->try_push (out, &event.header))
                continue;
            change.hostGestureOpen = true;
        }
        change.sentBegun = begun;

        if (change.valueChanged.exchange (false))
        {
            auto event = coreEvent<clap_event_param_value_t> (CLAP_EVENT_PARAM_VALUE, id);
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = static_cast<double> (plainValueOf (*controls[i]));
            if (! out->try_push (out, &event.header))
            {
                change.valueChanged = true;
                continue;
            }
        }

        if (change.hostGestureOpen && begun == ended)
        {
            const auto event = coreEvent<clap_event_param_gesture_t> (CLAP_EVENT_PARAM_GESTURE_END, id);
            if (out->try_push (out, &event.header))
                change.hostGestureOpen = false;
        }
    }
}

//==============================================================================
bool Plugin::describe (uint32_t index, clap_param_info_t& info) const
{
    if (! isParameter (index))
        return false;

    const auto& row = parameterTable[index];
    info = {};
    info.id = index;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE | (row.isSwitch ? CLAP_PARAM_IS_STEPPED : 0u);
    info.cookie = nullptr;
    juce::String (row.name).copyToUTF8 (info.name, sizeof (info.name));
    info.module[0] = '\0';
    info.min_value = static_cast<double> (row.minimum);
    info.max_value = static_cast<double> (row.maximum);
    info.default_value = static_cast<double> (row.defaultValue);
    return true;
}

bool Plugin::valueOf (clap_id id, double& value) const
{
    if (! isParameter (id))
        return false;
    value = static_cast<double> (plainValueOf (*controls[id]));
    return true;
}

// The texts the other formats' hosts show: the parameter's own.
bool Plugin::textOf (clap_id id, double value, char* text, uint32_t capacity) const
{
    if (! isParameter (id) || text == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;
    const auto& parameter = *controls[id];
    const auto shown = parameter.getText (parameter.convertTo0to1 (static_cast<float> (value)), 0);
    shown.copyToUTF8 (text, capacity);
    return true;
}

// A number, or for the switch also the texts it shows ("On", "Off"); anything else is refused
// rather than read as zero.
bool Plugin::valueOfText (clap_id id, const char* text, double& value) const
{
    if (! isParameter (id) || text == nullptr)
        return false;
    const auto& parameter = *controls[id];
    const auto& row = parameterTable[id];
    const auto typed = juce::String::fromUTF8 (text).trim();

    if (row.isSwitch)
        for (const float candidate : { row.minimum, row.maximum })
            if (typed.equalsIgnoreCase (parameter.getText (parameter.convertTo0to1 (candidate), 0)))
            {
                value = static_cast<double> (candidate);
                return true;
            }

    double number = 0.0;
    if (! parseNumber (typed.toRawUTF8(), number))
        return false;
    value = static_cast<double> (parameter.convertFrom0to1 (parameter.convertTo0to1 (static_cast<float> (number))));
    return true;
}

//==============================================================================
bool Plugin::save (const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;

    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    const auto* bytes = static_cast<const char*> (chunk.getData());
    size_t written = 0;
    while (written < chunk.getSize())
    {
        const auto n = stream.write (&stream, bytes + written, chunk.getSize() - written);
        if (n <= 0 || static_cast<uint64_t> (n) > chunk.getSize() - written)
            return false;
        written += static_cast<size_t> (n);
    }
    return true;
}

bool Plugin::load (const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return false;

    juce::MemoryBlock chunk;
    char part[4096];
    for (;;)
    {
        const auto n = stream.read (&stream, part, sizeof (part));
        if (n == 0)
            break;
        if (n < 0 || static_cast<uint64_t> (n) > sizeof (part) ||
            chunk.getSize() + static_cast<size_t> (n) > largestState)
            return false;
        chunk.append (part, static_cast<size_t> (n));
    }

    // The processor keeps its settings when the chunk is not one of ours.
    restoring = true;
    processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    restoring = false;

    // The host hears of the values later, from its own main loop: not from inside its own call.
    valuesRestored = true;
    if (host.request_callback != nullptr)
        host.request_callback (&host);
    return true;
}

//==============================================================================
// The window's changes (on the main thread); a restored state's are the host's own.
void Plugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (! isParameterIndex (index) || restoring)
        return;
    ownChanges[static_cast<size_t> (index)].valueChanged = true;
    askForFlush();
}

void Plugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (! isParameterIndex (index))
        return;
    ++ownChanges[static_cast<size_t> (index)].begun;
    askForFlush();
}

void Plugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (! isParameterIndex (index))
        return;
    ++ownChanges[static_cast<size_t> (index)].ended;
    askForFlush();
}

// While processing, the next block carries the events; otherwise the host is asked for a flush.
void Plugin::askForFlush()
{
    if (processing || extensions.params == nullptr || extensions.params->request_flush == nullptr)
        return;
    extensions.params->request_flush (&host);
}
} // namespace glimmerbox::clap

#include "PluginProcessor.h"

// CLAP hosts read the values back from the plug-in (get_value), so the processor serves them as it is.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GlimmerboxAudioProcessor(); }

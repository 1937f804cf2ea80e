#pragma once

// The CLAP plug-in instance around the same processor as the other formats (ClapPlugin.cpp), its
// window (ClapWindow.cpp), and the entry point and function tables the host calls through
// (ClapEntry.cpp).
//
// Threads, as CLAP names them: the host's main thread calls everything but processing; the audio
// thread calls process(), and flush() while the plug-in is active. What crosses between them:
// - host values arrive as events in process() or flush() and are set on the processor's parameters
//   without notifying anyone (the window polls them);
// - changes of the plug-in's own (the window, a restored state) are marked per parameter, with
//   counts of the gestures begun and ended, and go out as events at the next process() or flush():
//   nothing queues, so nothing can overflow however long the host waits.

#include "PluginMessageThread.h"

#include "ClapInterface.h"

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace glimmerbox::clap
{
class Window;

// What the host was offered of its own extensions, each null where it has none.
struct HostExtensions
{
    const clap_host_params_t* params = nullptr;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;
};

class Plugin : private juce::AudioProcessorListener
{
public:
    // channels: 2, or 1 for the mono plug-in.
    Plugin (const clap_host_t& host, uint32_t channels);
    ~Plugin() override;

    clap_plugin_t& clapObject() noexcept { return object; }
    static Plugin& of (const clap_plugin_t* plugin) noexcept { return *static_cast<Plugin*> (plugin->plugin_data); }

    // Life cycle
    bool init();
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    clap_process_status process (const clap_process_t& process) noexcept;
    void onMainThread();

    // Parameters
    bool describe (uint32_t index, clap_param_info_t& info) const;
    bool valueOf (clap_id id, double& value) const;
    bool textOf (clap_id id, double value, char* text, uint32_t capacity) const;
    bool valueOfText (clap_id id, const char* text, double& value) const;
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // State
    bool save (const clap_ostream_t& stream);
    bool load (const clap_istream_t& stream);

    uint32_t channelCount() const noexcept { return channels; }
    const clap_host_t& getHost() const noexcept { return host; }
    const HostExtensions& hostExtensions() const noexcept { return extensions; }
    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    std::unique_ptr<Window>& window() noexcept { return gui; }

private:
    void applyEvents (const clap_input_events_t* in, uint32_t from, uint32_t to, uint32_t& next) noexcept;
    void applyEvent (const clap_event_header_t& event) noexcept;
    void tellHostOfOwnChanges (const clap_output_events_t* out) noexcept;
    void processAudio (const clap_process_t& process, uint32_t start, uint32_t length) noexcept;
    void askForFlush();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // What the host has yet to hear of a parameter the plug-in changed itself.
    struct OwnChange
    {
        std::atomic<bool> valueChanged{};
        std::atomic<int> begun{}, ended{};
        // What the host has been told (the processing side's alone).
        int sentBegun = 0;
        bool hostGestureOpen = false;
    };

    const clap_host_t& host;
    const uint32_t channels;
    clap_plugin_t object{};
    HostExtensions extensions;

    // The framework's own set-up and, while no window is open, its message thread (which connects
    // to no X server: LazyXWindowSystem.h).
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<framework::MessageThread> messageThread;

    std::unique_ptr<juce::AudioProcessor> processor;
    PerParameter<juce::RangedAudioParameter*> controls{};
    PerParameter<OwnChange> ownChanges{};

    juce::AudioBuffer<float> crossedBuffers; // for hosts that cross an input and an output channel
    juce::MidiBuffer midi;
    std::atomic<bool> processing{};
    // A restored state is the host's own doing: its values are not sent back as changes.
    std::atomic<bool> restoring{};
    std::atomic<bool> valuesRestored{};

    std::unique_ptr<Window> gui;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plugin)
};
} // namespace glimmerbox::clap

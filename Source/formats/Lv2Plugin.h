#pragma once

// The LV2 plug-in instance (Lv2Plugin.cpp), as the host runs it and as the window (Lv2Ui.cpp) reaches
// it through instance access.

#include "PluginMessageThread.h"
#include "Lv2Shared.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace glimmerbox::lv2
{
// What run(), the processor's listener and the window know of one control port, each on a thread of
// its own (the host's audio thread, whichever thread changes a setting, the host's UI thread).
struct SharedControlState
{
    // The port's value when run() or a restore (on the host's other thread) last looked at it.
    std::atomic<float> lastSeenPortValue{};
    // The plug-in changed the setting itself (the window, a restored state); the host is not told yet.
    std::atomic<bool> changedForHost{};
    // Gestures on it begun and ended so far: a drag is under way while the two differ.
    std::atomic<int> begun{}, ended{};
};

class Instance : private juce::AudioProcessorListener
{
public:
    Instance (double sampleRate, const LV2_Feature* const* features);
    ~Instance() override;

    // Whether the processor has the parameters the control ports describe.
    bool isValid() const { return matchesTable (*processor); }

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    void connect (uint32_t port, void* data) noexcept;
    void run (uint32_t frames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // For the UI, on its thread: whether the plug-in changed a setting of its own that the host
    // has not been told of (and forgets it), and how many gestures on it have begun and ended.
    bool takeChangeForHost (size_t control) noexcept { return shared[control].changedForHost.exchange (false); }
    int gesturesBegun (size_t control) const noexcept { return shared[control].begun.load(); }
    int gesturesEnded (size_t control) const noexcept { return shared[control].ended.load(); }
    float valueOf (size_t control) const;
    // Whether run() has found `value` in the control's port: the host has taken a write of it.
    bool portHasShown (size_t control, float value) const noexcept;

private:
    void takePortsAsSeen() noexcept;
    void followControlPorts() noexcept;
    void processCrossed (const float* in1, const float* in2, float* out1, float* out2, int n) noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The framework's own set-up and, while no window is open, its message thread (which connects
    // to no X server: LazyXWindowSystem.h).
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<framework::MessageThread> messageThread;

    std::unique_ptr<juce::AudioProcessor> processor = createProcessor();
    const PerParameter<juce::RangedAudioParameter*> controls = controlsOf (*processor);
    const LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0, programKey = 0, atomString = 0, atomInt = 0;

    std::array<float*, firstControl> audio{};
    PerParameter<const float*> controlPorts{};
    PerParameter<SharedControlState> shared{};

    juce::AudioBuffer<float> crossedBuffers;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Instance)
};
} // namespace glimmerbox::lv2

#pragma once

// The plug-in's processor, at the top of the source tree because it ties the folders together: the
// parameters (parameters/), the enhancer (dsp/), the saved state (state/), the window (editor/) and
// the update check (update/). Each format's glue (formats/) creates it and may override the hooks
// below; nothing here knows which format wraps it. Its header names nothing of dsp/, so that the
// window, which includes it, cannot reach the enhancer through it.

#include "parameters/ParameterTable.h"
#include "update/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

struct EnhancerState;

// The plug-in's processor: the parameters of the table, the enhancer and the saved state.
class GlimmerboxAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    GlimmerboxAudioProcessor();
    ~GlimmerboxAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The parameter of a row of the table (the base class owns it).
    juce::RangedAudioParameter& parameter (glimmerbox::Parameter which) const noexcept
    {
        return *parameters[glimmerbox::indexOf (which)];
    }

    // A parameter's value as the audio uses it, in its range: a switch is exactly its minimum or
    // maximum (a value that is not a number counts as off), a gain its snapped value.
    float getValueInUse (glimmerbox::Parameter which) const noexcept;
    bool isEnabled() const noexcept;

    // Read-only view of the filter memory, for tests and diagnostics.
    const EnhancerState& getEnhancerState() const noexcept { return *enhancerState; }

    // Frames the 32-bit entry converts at a time; larger blocks are worked through in slices.
    int getScratchCapacity() const noexcept { return juce::jmax (0, scratch.getNumSamples() - scratchAlignmentFrames); }

    // Runs the editors' update checks; shared by every instance in the process.
    UpdateChecker& getUpdateChecker() noexcept { return *updateChecker; }

    // Whether the window, when deleted, must take the host's now empty window off the screen itself:
    // the format destroys that window only later, on the host's thread, after its own thread has
    // already begun to paint it again.
    virtual bool editorRemovesEmptyHostWindow() const noexcept { return false; }

protected:
    // For formats whose hosts keep a copy of each value of their own, which the host does not learn
    // when the plug-in stores a value other than the one it set (the switch as exactly 0 or 1, the
    // gains in 0.001 steps). Such a format calls this from its constructor and overrides the two
    // hooks after it; elsewhere hosts read the stored value back from the plug-in.
    void tellHostOfStoredValues();

    // Tells the host a stored value, on the thread the host's value came on (the audio thread for
    // automation). The processor repeats it later on the message thread.
    virtual void announceStoredValue (juce::AudioProcessorParameter&, float /*storedValue*/) {}

    // Tells the host a stored value at once from the host's own user-interface thread, which need
    // not be the plug-in's message thread (a host saves there and reads its copies along with what
    // it saved). False when the format cannot reach the host from here.
    virtual bool announceStoredValueOnHostThread (juce::AudioProcessorParameter&, float /*storedValue*/)
    {
        return false;
    }

private:
    void ensureScratch (int numChannels, int numSamples);

    // Tells the host when a value it set is stored differently.
    struct StoredValueWatcher : juce::AudioProcessorParameter::Listener
    {
        explicit StoredValueWatcher (GlimmerboxAudioProcessor& p) : processor (p) {}
        void parameterValueChanged (int index, float hostValue) override;
        void parameterGestureChanged (int, bool) override {}
        GlimmerboxAudioProcessor& processor;
    };

    // Parameters whose stored value the host has yet to hear on the message thread.
    glimmerbox::PerParameter<std::atomic<bool>> storedValueUnannounced{};
    std::atomic<bool> hostKeepsOwnValues{ false };
    void timerCallback() override;
    void announceStoredValues();
    void announceStoredValuesOnHostThread();

    glimmerbox::PerParameter<juce::RangedAudioParameter*> parameters{};
    std::unique_ptr<EnhancerState> enhancerState;
    StoredValueWatcher storedValueWatcher{ *this };

    // 64-bit working space of the 32-bit entry, sized off the audio thread, with room to start each
    // channel on a 64-byte line.
    juce::AudioBuffer<double> scratch;
    static constexpr int scratchAlignmentFrames = 64 / sizeof (double);

    // The last instance to go aborts and joins every update-check thread, so none outlives the
    // plug-in's code.
    juce::SharedResourcePointer<UpdateChecker> updateChecker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimmerboxAudioProcessor)
};

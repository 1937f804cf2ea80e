#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EnhancerKernels.h"
#include "update/UpdateCheck.h"

#include <array>
#include <atomic>
#include <memory>

// The plug-in's processor, at the top of the source tree because it ties the folders together: the
// enhancer (dsp/), the saved state (state/), the window (editor/) and the update check (update/).
// The format glue (formats/) wraps it.

// The plug-in's processor: four host-automatable parameters, the enhancer and the saved state.
class GlimmerboxAudioProcessor : public juce::AudioProcessor, public juce::VST3ClientExtensions, private juce::Timer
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

    // The VST3 host's edit handler, given when the wrapper connects its parts.
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    // Non-owning shortcuts; the base class owns the parameters.
    juce::AudioParameterBool* enableParam = nullptr;
    juce::AudioParameterFloat* phase1Param = nullptr;
    juce::AudioParameterFloat* phase2Param = nullptr;
    juce::AudioParameterFloat* phase3Param = nullptr;

    // Read-only view of the filter memory, for tests and diagnostics.
    const EnhancerState& getEnhancerState() const noexcept { return *enhancerState; }

    // Frames the 32-bit entry converts at a time; larger blocks are worked through in slices.
    int getScratchCapacity() const noexcept { return juce::jmax (0, scratch.getNumSamples() - scratchAlignmentFrames); }

    // Runs the editors' update checks; shared by every instance in the process.
    UpdateChecker& getUpdateChecker() noexcept { return *updateChecker; }

private:
    juce::AudioParameterFloat* addGainParameter (const char* id);
    bool isEnabled() const noexcept;
    void ensureScratch (int numChannels, int numSamples);

    // Tells the host when a value it set is stored differently (state/SnappedValues.h).
    struct StoredValueWatcher : juce::AudioProcessorParameter::Listener
    {
        explicit StoredValueWatcher (GlimmerboxAudioProcessor& p) : processor (p) {}
        void parameterValueChanged (int index, float hostValue) override;
        void parameterGestureChanged (int, bool) override {}
        GlimmerboxAudioProcessor& processor;
    };

    // Parameters whose stored value the host has yet to hear on the message thread.
    std::array<std::atomic<bool>, 4> storedValueUnannounced{};
    void timerCallback() override;
    void announceStoredValues();
    void announceStoredValuesToHostNow();
    std::atomic<Steinberg::FUnknown*> componentHandler{ nullptr };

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

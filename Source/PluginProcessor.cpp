#include "PluginProcessor.h"

#include "dsp/EnhancerKernels.h"
#include "editor/PluginEditor.h"
#include "state/EnableParameter.h"
#include "state/StateChunk.h"

#include <cmath>

namespace
{
// The 32-bit entry converts at most this many frames at a time, whatever the host announces.
constexpr int maxScratchFrames = 16384;
// Used until the host prepares us (some hosts process before preparing).
constexpr int defaultScratchFrames = 2048;
// Each channel of the working space starts on a 64-byte line, where the vector kernels load it
// fastest: about 5 % faster than from a channel that starts elsewhere.
double* alignedChannel (double* channel) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (channel);
    return channel + ((64 - address % 64) % 64) / sizeof (double);
}

// Chosen when the library loads, so the audio thread never asks the CPU.
const EnhancerKernels& kernels = bestEnhancerKernels();

// The 32-bit entry's input in 64 bits; a buffer flagged as cleared counts as silence whatever it
// holds.
void widenOrSilence (const float* in, double* out, int n, bool silent) noexcept
{
    if (silent)
        std::fill_n (out, n, 0.0);
    else
        kernels.widen (in, out, n);
}

// The gains as the parameters hold them (the kernels count a gain that is not a number as 0). The
// parameters are looked up once per block, so each sample costs only its three atomic reads.
struct ParameterGains
{
    const juce::AudioParameterFloat* p1;
    const juce::AudioParameterFloat* p2;
    const juce::AudioParameterFloat* p3;

    float phase1() const noexcept { return p1->get(); }
    float phase2() const noexcept { return p2->get(); }
    float phase3() const noexcept { return p3->get(); }
};

ParameterGains gainsOf (const GlimmerboxAudioProcessor& processor) noexcept
{
    const auto gain = [&] (std::size_t band)
    { return static_cast<const juce::AudioParameterFloat*> (&processor.parameter (glimmerbox::bandGains[band])); };
    return { gain (0), gain (1), gain (2) };
}

// A parameter made from a row of the table.
std::unique_ptr<juce::RangedAudioParameter> createParameter (const glimmerbox::ParameterRow& row)
{
    const juce::ParameterID id{ row.id, 0 };
    if (row.isSwitch)
        return std::make_unique<EnableParameter> (id, row.name, row.defaultValue >= 0.5f);

    // The framework derives the host text from the step it is built with (a 0.01 step shows two
    // decimals); the table's own step replaces it afterwards and keeps those texts.
    jassert (row.text == glimmerbox::HostText::twoDecimals);
    const juce::NormalisableRange<float> textRange (row.minimum, row.maximum, 0.01f);
    auto parameter = std::make_unique<juce::AudioParameterFloat> (id, row.name, textRange, row.defaultValue);
    parameter->range = juce::NormalisableRange<float> (row.minimum, row.maximum, row.step, 1.0f, false);
    return parameter;
}
} // namespace

namespace
{
template <typename Sample>
void clearOutputsWithoutInput (juce::AudioBuffer<Sample>& buffer, int ins, int outs)
{
    const int n = buffer.getNumSamples();
    for (int channel = ins; channel < juce::jmin (outs, buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, n);
}
} // namespace

GlimmerboxAudioProcessor::GlimmerboxAudioProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    enhancerState (std::make_unique<EnhancerState>())
{
    for (std::size_t index = 0; index < glimmerbox::parameterCount; ++index)
    {
        auto created = createParameter (glimmerbox::parameterTable[index]);
        parameters[index] = created.get();
        addParameter (created.release());
    }

    ensureScratch (2, defaultScratchFrames);

    for (auto* parameter : getParameters())
        parameter->addListener (&storedValueWatcher);
}

GlimmerboxAudioProcessor::~GlimmerboxAudioProcessor()
{
    stopTimer();
    for (auto* parameter : getParameters())
        parameter->removeListener (&storedValueWatcher);
}

void GlimmerboxAudioProcessor::tellHostOfStoredValues()
{
    hostKeepsOwnValues.store (true, std::memory_order_release);
    startTimer (20);
}

void GlimmerboxAudioProcessor::StoredValueWatcher::parameterValueChanged (int index, float hostValue)
{
    // Hosts hear every value the plug-in sets itself; only a value stored other than it came needs
    // telling. A gain the host sets on a 0.001 step is stored within float rounding of it, which is
    // the same value to the host. A stored value that is not a number is never announced.
    if (! processor.hostKeepsOwnValues.load (std::memory_order_acquire))
        return;

    auto* parameter = processor.getParameters()[index];
    const float stored = parameter->getValue();
    if (std::isnan (stored) || std::abs (stored - hostValue) <= 1.0e-6f)
        return;

    processor.announceStoredValue (*parameter, stored);
    if (juce::isPositiveAndBelow (index, static_cast<int> (processor.storedValueUnannounced.size())))
        processor.storedValueUnannounced[static_cast<size_t> (index)].store (true, std::memory_order_release);
}

void GlimmerboxAudioProcessor::timerCallback() { announceStoredValues(); }

// On the message thread, where a format that keeps the host's values apart passes a parameter's
// notification to the host at once: the host's own copy of the value then becomes the stored one.
void GlimmerboxAudioProcessor::announceStoredValues()
{
    for (size_t index = 0; index < storedValueUnannounced.size(); ++index)
        if (storedValueUnannounced[index].exchange (false, std::memory_order_acquire))
        {
            auto* parameter = getParameters()[static_cast<int> (index)];
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
        }
}

// On the host's user-interface thread, so that its copies of the values match what it is about to
// save. A value the format cannot tell from here stays for the message thread.
void GlimmerboxAudioProcessor::announceStoredValuesOnHostThread()
{
    for (size_t index = 0; index < storedValueUnannounced.size(); ++index)
        if (storedValueUnannounced[index].exchange (false, std::memory_order_acquire))
        {
            auto* parameter = getParameters()[static_cast<int> (index)];
            if (! announceStoredValueOnHostThread (*parameter, parameter->getValue()))
                storedValueUnannounced[index].store (true, std::memory_order_release);
        }
}

float GlimmerboxAudioProcessor::getValueInUse (glimmerbox::Parameter which) const noexcept
{
    const auto& chosen = parameter (which);
    if (glimmerbox::rowOf (which).isSwitch)
        return static_cast<const juce::AudioParameterBool&> (chosen).get() ? chosen.getNormalisableRange().end
                                                                           : chosen.getNormalisableRange().start;
    return static_cast<const juce::AudioParameterFloat&> (chosen).get();
}

const juce::String GlimmerboxAudioProcessor::getName() const { return "Glimmerbox"; }

void GlimmerboxAudioProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    // The filter memory is deliberately left alone: only construction clears it.
    ensureScratch (2, maximumExpectedSamplesPerBlock);
}

void GlimmerboxAudioProcessor::releaseResources() {}

void GlimmerboxAudioProcessor::ensureScratch (int numChannels, int numSamples)
{
    const int frames = juce::jlimit (1, maxScratchFrames, numSamples);
    if (scratch.getNumChannels() >= numChannels && getScratchCapacity() >= frames)
        return;

    scratch.setSize (juce::jmax (numChannels, scratch.getNumChannels()),
                     juce::jmax (frames, getScratchCapacity()) + scratchAlignmentFrames, false, true, false);
}

bool GlimmerboxAudioProcessor::isEnabled() const noexcept
{
    // get() compares the stored value with 0.5, so a value that is not a number counts as off.
    return static_cast<const juce::AudioParameterBool&> (parameter (glimmerbox::Parameter::enable)).get();
}

void GlimmerboxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    clearOutputsWithoutInput (buffer, ins, outs);

    // Off: converting to 64 bits and back is exact, so leaving the block alone is the same result.
    const int n = buffer.getNumSamples();
    if (! isEnabled() || n <= 0 || buffer.getNumChannels() < 1)
        return;

    const bool stereo = ins >= 2 && outs >= 2 && buffer.getNumChannels() >= 2;
    const bool inputIsSilent = buffer.hasBeenCleared();
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;

    double* scratchLeft = alignedChannel (scratch.getWritePointer (0));
    double* scratchRight = stereo ? alignedChannel (scratch.getWritePointer (1)) : nullptr;
    const int capacity = getScratchCapacity();
    const ParameterGains gains = gainsOf (*this);

    for (int start = 0; start < n; start += capacity)
    {
        const int length = juce::jmin (capacity, n - start);

        widenOrSilence (left + start, scratchLeft, length, inputIsSilent);
        if (stereo)
            widenOrSilence (right + start, scratchRight, length, inputIsSilent);

        enhanceNarrowingWith (kernels, scratchLeft, scratchRight, left + start, stereo ? right + start : nullptr,
                              length, *enhancerState, gains);
    }
}

void GlimmerboxAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    clearOutputsWithoutInput (buffer, ins, outs);

    const int n = buffer.getNumSamples();
    if (! isEnabled() || n <= 0 || buffer.getNumChannels() < 1)
        return;

    const bool stereo = ins >= 2 && outs >= 2 && buffer.getNumChannels() >= 2;
    double* left = buffer.getWritePointer (0);
    double* right = stereo ? buffer.getWritePointer (1) : nullptr;
    enhanceBlockWith (kernels, left, right, n, *enhancerState, gainsOf (*this));
}

double GlimmerboxAudioProcessor::getTailLengthSeconds() const { return 0.0; }

bool GlimmerboxAudioProcessor::acceptsMidi() const { return false; }

bool GlimmerboxAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* GlimmerboxAudioProcessor::createEditor()
{
    return new GlimmerboxAudioProcessorEditor (*this);
}

bool GlimmerboxAudioProcessor::hasEditor() const { return true; }

int GlimmerboxAudioProcessor::getNumPrograms() { return 1; }

int GlimmerboxAudioProcessor::getCurrentProgram() { return 0; }

void GlimmerboxAudioProcessor::setCurrentProgram (int) {}

// VST2 hosts read the one program's name as part of the plug-in's identity, which has it empty; a
// format that lists the program as a preset names it.
const juce::String GlimmerboxAudioProcessor::getProgramName (int) { return {}; }

void GlimmerboxAudioProcessor::changeProgramName (int, const juce::String&) {}

namespace
{
StateValues stateValuesOf (const GlimmerboxAudioProcessor& p)
{
    StateValues values{};
    for (std::size_t index = 0; index < glimmerbox::parameterCount; ++index)
        values[index] = p.getValueInUse (static_cast<glimmerbox::Parameter> (index));
    return values;
}

// Every parameter is set, also those the chunk leaves out, so that the host hears all of them again.
void applyStateValues (GlimmerboxAudioProcessor& p, const StateValues& values)
{
    for (std::size_t index = 0; index < glimmerbox::parameterCount; ++index)
    {
        // Not clamped here: the parameter clamps what it stores, and the host hears what the chunk held.
        const auto& row = glimmerbox::parameterTable[index];
        const float normalised = (values[index] - row.minimum) / (row.maximum - row.minimum);
        p.parameter (static_cast<glimmerbox::Parameter> (index)).setValueNotifyingHost (normalised);
    }
}
} // namespace

void GlimmerboxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host that saves hears the values the state holds first. (A VST3 host that has shown the
    // window lends the plug-in its own message thread, which then runs the timer above only while a
    // window is open.) A VST3 host saves on its user-interface thread; on Linux that is not the
    // plug-in's message thread unless a window is open, and the timer there may not have run yet.
    if (juce::MessageManager::existsAndIsCurrentThread())
        announceStoredValues();
    else
        announceStoredValuesOnHostThread();

    destData = writeStateChunk (stateValuesOf (*this));
}

void GlimmerboxAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void GlimmerboxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes < 0)
        return;

    if (const auto values = readStateChunk (data, static_cast<size_t> (sizeInBytes), stateValuesOf (*this)))
        applyStateValues (*this, *values);
}

void GlimmerboxAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (data, sizeInBytes);
}

bool GlimmerboxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

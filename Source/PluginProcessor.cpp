#include "PluginProcessor.h"

#include "EnableParameter.h"
#include "PluginEditor.h"
#include "StateChunk.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{
// The 32-bit entry converts at most this many frames at a time, whatever the host announces.
constexpr int maxScratchFrames = 16384;
// Used until the host prepares us (some hosts process before preparing).
constexpr int defaultScratchFrames = 2048;

const char* const stateTag = "MYPLUGINSETTINGS";
const char* const enableAttribute = "dbEnable";
const char* const gainAttributes[] = { "dbParam1", "dbParam2", "dbParam3" };

template <typename Sample>
void clearOutputsWithoutInput (juce::AudioBuffer<Sample>& buffer, int ins, int outs)
{
    const int n = buffer.getNumSamples();
    for (int channel = ins; channel < juce::jmin (outs, buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, n);
}

// The leading floating-point number of a text, 0 when it has none. The framework's own reader
// overflows a signed integer on a long exponent ("0.1e80696046448"); strtod in the C locale
// reads the same numbers safely, whatever locale the host has set. Hexadecimal forms, which the
// framework does not read, stay at their leading "0".
double parseLeadingNumber (const juce::String& text)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    const auto utf8 = text.trimStart().toStdString();
    const size_t digits = ! utf8.empty() && (utf8[0] == '+' || utf8[0] == '-') ? 1 : 0;
    if (utf8.size() > digits + 1 && utf8[digits] == '0' && (utf8[digits + 1] == 'x' || utf8[digits + 1] == 'X'))
        return 0.0;

    return cLocale != static_cast<locale_t> (nullptr) ? strtod_l (utf8.c_str(), nullptr, cLocale) : 0.0;
}

// A number read from a saved chunk. Text that is not a number gives 0; so do "nan" and "inf",
// which must never reach the audio path. A finite value too large for a float saturates instead
// of turning into infinity.
float readChunkNumber (const juce::XmlElement& xml, const char* attribute, float currentValue)
{
    if (! xml.hasAttribute (attribute))
        return currentValue;

    const double value = parseLeadingNumber (xml.getStringAttribute (attribute));
    if (! std::isfinite (value))
        return 0.0f;

    const auto narrowed = static_cast<float> (value);
    if (! std::isfinite (narrowed))
        return value > 0.0 ? 1.0f : 0.0f;

    return narrowed;
}
} // namespace

GlimmerboxAudioProcessor::GlimmerboxAudioProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    enhancerState (std::make_unique<EnhancerState>())
{
    enableParam = new EnableParameter (juce::ParameterID{ "dbEnable", 0 }, "Enable", true);
    addParameter (enableParam);

    phase1Param = addGainParameter ("dbPhase1");
    phase2Param = addGainParameter ("dbPhase2");
    phase3Param = addGainParameter ("dbPhase3");

    ensureScratch (2, defaultScratchFrames);
}

GlimmerboxAudioProcessor::~GlimmerboxAudioProcessor() = default;

juce::AudioParameterFloat* GlimmerboxAudioProcessor::addGainParameter (const char* id)
{
    // The convenience constructor fixes the host text to two decimals (from its 0.01 step); the
    // finer 0.001 range replaces the step afterwards and keeps those two-decimal texts.
    auto* param = new juce::AudioParameterFloat (juce::ParameterID{ id, 0 }, id, 0.0f, 1.0f, 0.0f);
    param->range = juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f, false);
    addParameter (param);
    return param;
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
    if (scratch.getNumChannels() >= numChannels && scratch.getNumSamples() >= frames)
        return;

    scratch.setSize (juce::jmax (numChannels, scratch.getNumChannels()), juce::jmax (frames, scratch.getNumSamples()),
                     false, true, false);
}

bool GlimmerboxAudioProcessor::isEnabled() const noexcept
{
    // get() compares the stored value with 0.5, so a value that is not a number counts as off.
    return enableParam->get();
}

EnhancerGains GlimmerboxAudioProcessor::readGains() const noexcept
{
    return { sanitiseGain (phase1Param->get()), sanitiseGain (phase2Param->get()), sanitiseGain (phase3Param->get()) };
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

    double* scratchLeft = scratch.getWritePointer (0);
    double* scratchRight = stereo ? scratch.getWritePointer (1) : nullptr;
    const int capacity = scratch.getNumSamples();
    auto gains = [this] { return readGains(); };

    for (int start = 0; start < n; start += capacity)
    {
        const int length = juce::jmin (capacity, n - start);

        for (int i = 0; i < length; ++i)
            scratchLeft[i] = inputIsSilent ? 0.0 : static_cast<double> (left[start + i]);
        if (stereo)
            for (int i = 0; i < length; ++i)
                scratchRight[i] = inputIsSilent ? 0.0 : static_cast<double> (right[start + i]);

        enhanceBlock (scratchLeft, scratchRight, length, *enhancerState, gains);

        for (int i = 0; i < length; ++i)
            left[start + i] = static_cast<float> (scratchLeft[i]);
        if (stereo)
            for (int i = 0; i < length; ++i)
                right[start + i] = static_cast<float> (scratchRight[i]);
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
    enhanceBlock (left, right, n, *enhancerState, [this] { return readGains(); });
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

const juce::String GlimmerboxAudioProcessor::getProgramName (int) { return {}; }

void GlimmerboxAudioProcessor::changeProgramName (int, const juce::String&) {}

void GlimmerboxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute (enableAttribute, enableParam->get() ? 1 : 0);

    const juce::AudioParameterFloat* gains[] = { phase1Param, phase2Param, phase3Param };
    for (int i = 0; i < 3; ++i)
        xml.setAttribute (gainAttributes[i], static_cast<double> (gains[i]->get()));

    copyXmlToBinary (xml, destData);
}

void GlimmerboxAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void GlimmerboxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTag))
        return;

    enableParam->setValueNotifyingHost (readChunkNumber (*xml, enableAttribute, enableParam->get() ? 1.0f : 0.0f));

    juce::AudioParameterFloat* gains[] = { phase1Param, phase2Param, phase3Param };
    for (int i = 0; i < 3; ++i)
        gains[i]->setValueNotifyingHost (readChunkNumber (*xml, gainAttributes[i], gains[i]->get()));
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GlimmerboxAudioProcessor(); }

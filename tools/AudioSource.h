#pragma once

// The audio a render reads (a file, or the built-in test signal) and the WAV file it writes.

#include "OutputFormat.h"
#include "TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace glimmerbox::render
{
class RenderInput
{
public:
    // Opens an audio file (throws CommandError if it is not readable audio of one or two channels).
    static RenderInput openFile (const juce::File& file);
    static RenderInput makeTestSignal();

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }
    juce::int64 getNumFrames() const { return numFrames; }
    WavDepth getOutputDepth() const { return outputDepth; }
    const juce::String& getDescription() const { return description; }

    // Fills the first numFramesToRead frames of `block` (which has getNumChannels() channels).
    void read (juce::AudioBuffer<float>& block, juce::int64 position, int numFramesToRead);

private:
    RenderInput() = default;

    std::unique_ptr<juce::AudioFormatReader> reader;
    TestSignal generated;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numFrames = 0;
    WavDepth outputDepth;
    juce::String description;
};

// A WAV writer on `stream` (throws CommandError if the format cannot be written).
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                          int numChannels, WavDepth depth);

juce::String describeDepth (WavDepth depth);
juce::String describeChannels (int numChannels);
} // namespace glimmerbox::render

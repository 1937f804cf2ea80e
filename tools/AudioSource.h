#pragma once

// The audio a render reads: a file, or the built-in test signal.

#include "OutputFormat.h"
#include "TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
class RenderInput
{
public:
    // Opens an audio file (throws CommandError if it is not readable audio of one or two channels,
    // or holds less audio than its header announces).
    // Refuses sample rates the plug-in cannot run (outside 8 kHz..768 kHz). `name` is what
    // messages call the file (its path, or "standard input").
    static RenderInput openFile (const juce::File& file, const std::string& name = {});
    // Standard input, copied to an unnamed temporary file first unless it is a regular file (the
    // readers go back and forth in a file).
    static RenderInput openStandardInput();
    static RenderInput makeTestSignal();

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }
    juce::int64 getNumFrames() const { return numFrames; }
    // What the samples are: an integer depth, or 32-bit float (also for lossy formats).
    SampleDepth getDepth() const { return depth; }
    const juce::String& getDescription() const { return description; }
    // The file's tags as the framework's reader found them, for an output of `format`: the tags of
    // one format mean nothing (or something else) to another's writer, so only an output of the
    // input's own format gets them. Empty for the test signal.
    juce::StringPairArray getMetadataFor (FileFormat format) const;
    bool hasMetadata() const { return metadata.size() > 0 || ! flacTagNames.isEmpty(); }
    // The names of the input's tags that an output of `format` does not get (empty if none are
    // lost); `streamed` outputs (standard output, FIFOs) get no tags at all.
    juce::StringArray getTagsNotCarried (FileFormat format, bool streamed) const;
    // Fills the first numFramesToRead frames of `block` (which has getNumChannels() channels).
    // Integer samples arrive as code / 2^(bits-1): exact for up to 24 bits, and rounded to float's
    // 24-bit mantissa for 32-bit ones.
    void read (juce::AudioBuffer<float>& block, juce::int64 position, int numFramesToRead);

private:
    RenderInput() = default;

    std::unique_ptr<juce::AudioFormatReader> reader;
    TestSignal generated;
    std::vector<std::vector<int>> integerScratch;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numFrames = 0;
    SampleDepth depth;
    juce::String description;
    juce::StringPairArray metadata;
    std::optional<FileFormat> metadataFormat;
    juce::StringArray flacTagNames;         // the framework reads no FLAC tags, nor does it write them
    std::shared_ptr<int> spooledDescriptor; // keeps standard input's copy alive
};

juce::String describeChannels (int numChannels);
} // namespace glimmerbox::render

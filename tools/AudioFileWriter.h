#pragma once

// Writes the rendered audio as a WAV, AIFF or FLAC file. Integer samples are converted here (see
// quantise() in OutputFormat.h), not by the framework's writers, whose float conversion scales by
// 2^31 - 1 and truncates, moving codes that should come back unchanged.

#include "OutputFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace glimmerbox::render
{
// False if the audio is too long for one file: AIFF and 32-bit integer WAV stop at 4 GiB (the
// other WAV depths switch to RF64; FLAC has no such limit).
bool fitsInOneFile (FileFormat format, SampleDepth depth, int numChannels, juce::int64 numFrames);

class AudioFileWriter
{
public:
    // Writes to `stream` (throws CommandError if the format cannot be written). `metadata` holds
    // the tags to keep, as the framework's readers report them (AudioFormatReader::metadataValues);
    // the format's writer stores those it knows.
    AudioFileWriter (std::unique_ptr<juce::OutputStream> stream, FileFormat format, double sampleRate, int numChannels,
                     SampleDepth depth, const juce::StringPairArray& metadata = {});
    ~AudioFileWriter();

    // Writes the first numFrames frames of `block` and leaves in it the values the file now holds
    // (rounded and clipped for integer files). Returns how many samples went beyond full scale.
    juce::int64 write (juce::AudioBuffer<float>& block, int numFrames);

    // Completes the file (header, encoder flush); throws CommandError if any write failed.
    void finish();

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<bool> writeFailed;
    SampleDepth depth;
    int numChannels;
    std::vector<std::vector<int>> codes;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
} // namespace glimmerbox::render

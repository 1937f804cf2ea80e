#pragma once

// Writes the rendered audio as a WAV, AIFF or FLAC file. Integer samples are converted here (scaled
// by 2^(bits-1), rounded to the nearest step, clipped), not by the framework's writers, whose float
// conversion scales by 2^31 - 1 and truncates, moving codes that should come back unchanged.

#include "OutputFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
// False if the audio is too long for one file: AIFF and 32-bit integer WAV stop at 4 GiB (the
// other WAV depths switch to RF64; FLAC has no such limit).
bool fitsInOneFile (FileFormat format, SampleDepth depth, int numChannels, juce::int64 numFrames);

struct WriteStatus;

// What one call of AudioFileWriter::write found in the samples it wrote.
struct WrittenSamples
{
    juce::int64 beyondFullScale = 0; // finite samples beyond what the depth holds
    juce::int64 notFinite = 0;       // NaN or infinity (stored as 0 or full scale in integer files)
};

// True when an output of `output` depth holds fewer bits than the input's samples: the rounding
// to the output's steps then gets dither (float input counts as more than any integer depth).
bool reducesDepth (SampleDepth input, SampleDepth output);

class AudioFileWriter
{
public:
    struct Settings
    {
        FileFormat format = FileFormat::wav;
        double sampleRate = 48000.0;
        int numChannels = 2;
        SampleDepth depth;
        juce::StringPairArray metadata; // as AudioFormatReader::metadataValues; the writer stores those it knows
        bool dither = false;            // TPDF dither of one step before rounding to integers
        // For a stream that cannot seek back (standard output, a FIFO): the frames that will be
        // written, so that a WAV header can announce them up front. Unset for files.
        std::optional<juce::int64> streamedFrames;
    };

    // Writes to `stream`, whose failures land in `status` (throws CommandError if the format
    // cannot be written). `target` names the output in messages.
    AudioFileWriter (std::unique_ptr<juce::OutputStream> stream, std::shared_ptr<WriteStatus> status,
                     std::string target, const Settings& settings);
    ~AudioFileWriter();

    // Writes the first numFrames frames of `block` and leaves in it the values the file now holds
    // (dithered, rounded and clipped for integer files).
    WrittenSamples write (juce::AudioBuffer<float>& block, int numFrames);

    // Completes the file (header, encoder flush); throws CommandError naming the system's reason if
    // any write failed.
    void finish();

private:
    void throwIfFailed() const;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<WriteStatus> status;
    std::string targetName;
    SampleDepth depth;
    int numChannels;
    bool dither;
    std::vector<std::uint32_t> ditherState; // one generator per channel: the same noise whatever the block size
    std::vector<std::vector<int>> codes;
    std::vector<float> ditherNoise;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
} // namespace glimmerbox::render

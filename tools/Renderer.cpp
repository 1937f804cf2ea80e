/*
 * Drives audio through the hosted plug-in in two ways. renderThroughPlugin streams a RenderInput
 * in chunks, splits each chunk into blocks of blockSize for processBlock, hands the result to the
 * AudioFileWriter and keeps LevelMeters for input and output. measureResponseAt plays one steady
 * sine per frequency through the same instance and compares the RMS inside a measurement window
 * with predictedMagnitude. Both call processBlock directly, so the plug-in must already be
 * prepared for blockSize.
 */
#include "Renderer.h"

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "CommandError.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "TestSignal.h"

#include <cmath>

namespace glimmerbox::render
{
namespace
{
// The measured gain is output RMS over input RMS, so this level divides out of the reported
// figure.
constexpr float sineAmplitude = 0.1f;
// Target chunk length, rounded down to whole blocks: blockSize 512 gives 32 × 512 = 16384,
// blockSize 1000 gives 16 × 1000 = 16000, and any blockSize above 16384 gives one block per chunk.
constexpr int minChunkFrames = 16384;

// meters must hold at least as many entries as block has channels; the callers size them to the
// input's channel count and pass views of exactly that many channels.
void addLevels (std::vector<LevelMeter>& meters, const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        meters[static_cast<std::size_t> (channel)].add (block.getReadPointer (channel), block.getNumSamples());
}

// Runs `signal` (one channel, copied to every channel) through the plug-in in place, block by block.
std::vector<std::vector<float>> processSine (juce::AudioPluginInstance& instance, const std::vector<float>& signal,
                                             int numChannels, int blockSize)
{
    // Each channel starts as its own copy of the one-channel signal and is overwritten in place,
    // so the caller's vector stays the unprocessed reference.
    std::vector<std::vector<float>> channels (static_cast<std::size_t> (numChannels), signal);
    const int length = static_cast<int> (signal.size());
    juce::MidiBuffer midi;
    std::vector<float*> pointers (channels.size());

    // The last block is shorter when length is not a multiple of blockSize, e.g. 1000 frames at
    // 256 gives three blocks of 256 and one of 232.
    for (int start = 0; start < length; start += blockSize)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + start;

        // The buffer only refers to the vectors' memory at offset start, so the plug-in's output
        // lands directly in channels.
        juce::AudioBuffer<float> block (pointers.data(), numChannels, juce::jmin (blockSize, length - start));
        instance.processBlock (block, midi);
    }
    return channels;
}
} // namespace

RenderStats renderThroughPlugin (HostedPlugin& plugin, RenderInput& input, AudioFileWriter& writer, int blockSize,
                                 ProgressBar& progress, const std::atomic<bool>& stop)
{
    const int numChannels = input.getNumChannels();
    const auto total = input.getNumFrames();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    RenderStats stats;
    stats.input.resize (static_cast<std::size_t> (numChannels));
    stats.output.resize (static_cast<std::size_t> (numChannels));

    // Files are read and written in chunks of whole blocks, so that small blocks do not turn into
    // small reads and writes; the plug-in still sees exactly blockSize frames per call.
    const int chunkFrames = blockSize * juce::jmax (1, minChunkFrames / blockSize);
    // A plug-in may need more channels than the input has, e.g. a mono file through a stereo-only
    // plug-in, so chunk is allocated with the larger count.
    const int processChannels = juce::jmax (numChannels, plugin.getProcessChannels());
    juce::AudioBuffer<float> chunk (processChannels, chunkFrames);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total; position += chunkFrames)
    {
        // Checked once per chunk, so a stop takes effect within chunkFrames frames.
        if (stop.load())
            throw CommandError ("interrupted");

        const int frames = static_cast<int> (juce::jmin (static_cast<juce::int64> (chunkFrames), total - position));
        // data views only the input's channels of chunk; the file is read into them and written
        // back from them, while extra channels exist for the plug-in alone.
        juce::AudioBuffer<float> data (chunk.getArrayOfWritePointers(), numChannels, frames);
        input.read (data, position, frames);
        // Taken before processing, because processing overwrites this same memory.
        addLevels (stats.input, data);

        // Extra plug-in channels get a copy of channel 0; their output is never written, since
        // data does not include them.
        for (int channel = numChannels; channel < processChannels; ++channel)
            chunk.copyFrom (channel, 0, chunk, 0, 0, frames);

        for (int start = 0; start < frames; start += blockSize)
        {
            // A view at offset start within chunk; because chunkFrames is a multiple of blockSize,
            // only the last block of the file can be shorter.
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), processChannels, start,
                                            juce::jmin (blockSize, frames - start));
            // Cleared on every call because processBlock may leave events in the buffer.
            midi.clear();
            plugin.getInstance().processBlock (block, midi);
        }

        // The writer's counts of out-of-range and non-finite samples are summed over every chunk.
        const auto written = writer.write (data, frames);
        stats.beyondFullScale += written.beyondFullScale;
        stats.outputNotFinite += written.notFinite;
        addLevels (stats.output, data);

        // Fraction done, e.g. after 16384 of 65536 frames it reports 0.25.
        progress.update (static_cast<double> (position + frames) / static_cast<double> (total));
    }

    progress.finish();
    stats.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return stats;
}

std::vector<ResponsePoint> measureResponse (HostedPlugin& plugin, double sampleRate, int numChannels, int blockSize)
{
    return measureResponseAt (plugin, sampleRate, numChannels, blockSize, measurementFrequencies (sampleRate));
}

std::vector<ResponsePoint> measureResponseAt (HostedPlugin& plugin, double sampleRate, int numChannels, int blockSize,
                                              const std::vector<double>& frequencies)
{
    std::vector<ResponsePoint> points;
    // Read once, so every prediction uses the parameters in effect when the call starts.
    const auto gains = plugin.getGains();
    const bool enabled = plugin.isEnabled();

    for (const double frequency : frequencies)
    {
        // The sine runs up to the window's end; only the span from window.start enters the RMS
        // values.
        const auto window = sineMeasurementWindow (frequency, sampleRate);
        const auto sine = makeSine (frequency, sampleRate, sineAmplitude, window.end());
        const auto output =
            processSine (plugin.getInstance(), sine, juce::jmax (numChannels, plugin.getProcessChannels()), blockSize);
        const double inputRms = rms (sine.data() + window.start, window.length);

        ResponsePoint point;
        point.frequency = frequency;
        point.predictedDb = toDecibels (predictedMagnitude (frequency, sampleRate, gains, enabled));
        // Gain in dB of the first output channel relative to the input sine.
        point.measuredDb = toDecibels (rms (output[0].data() + window.start, window.length) / inputRms);

        // The spread is the largest absolute difference from channel 0, so channel 0 itself
        // contributes 0 and a one-channel run always reports 0.
        for (const auto& channel : output)
        {
            const double channelDb = toDecibels (rms (channel.data() + window.start, window.length) / inputRms);
            point.channelSpreadDb = juce::jmax (point.channelSpreadDb, std::abs (channelDb - point.measuredDb));
        }
        points.push_back (point);
    }
    return points;
}
} // namespace glimmerbox::render

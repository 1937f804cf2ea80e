#include "AudioSource.h"

#include "CommandError.h"

namespace glimmerbox::render
{
namespace
{
juce::String describeInputDepth (const juce::AudioFormatReader& reader)
{
    // Lossy decoders (Ogg Vorbis) deliver float samples whatever depth they announce.
    if (reader.usesFloatingPointData && reader.bitsPerSample != 32 && reader.bitsPerSample != 64)
        return "float";
    return juce::String (reader.bitsPerSample) + "-bit" + (reader.usesFloatingPointData ? " float" : "");
}
} // namespace

RenderInput RenderInput::openFile (const juce::File& file)
{
    const auto name = "input '" + file.getFullPathName().toStdString() + "'";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    RenderInput input;
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
        throw CommandError (name + " is not an audio file this tool reads (WAV, AIFF, FLAC, Ogg Vorbis)");

    const auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw CommandError (name + " has " + std::to_string (reader.numChannels) +
                            " channels; only mono and stereo are supported");
    if (! (reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
        throw CommandError (name + " has no valid sample rate or length");

    input.sampleRate = reader.sampleRate;
    input.numChannels = static_cast<int> (reader.numChannels);
    input.numFrames = reader.lengthInSamples;
    input.outputDepth = chooseWavDepth (static_cast<int> (reader.bitsPerSample), reader.usesFloatingPointData);
    input.description = file.getFileName() + ": " + reader.getFormatName() + ", " +
                        juce::String (reader.sampleRate, 0) + " Hz, " + describeChannels (input.numChannels) + ", " +
                        describeInputDepth (reader) + ", " +
                        juce::String (static_cast<double> (reader.lengthInSamples) / reader.sampleRate, 3) + " s (" +
                        juce::String (reader.lengthInSamples) + " frames)";
    return input;
}

RenderInput RenderInput::makeTestSignal()
{
    RenderInput input;
    input.generated = glimmerbox::render::makeTestSignal();
    input.sampleRate = input.generated.sampleRate;
    input.numChannels = input.generated.getNumChannels();
    input.numFrames = input.generated.getNumFrames();
    input.outputDepth = { 32, true };
    input.description = describeTestSignal();
    return input;
}

void RenderInput::read (juce::AudioBuffer<float>& block, juce::int64 position, int numFramesToRead)
{
    if (reader != nullptr)
    {
        if (! reader->read (&block, 0, numFramesToRead, position, true, true))
            throw CommandError ("reading the input failed at frame " + std::to_string (position));
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        block.copyFrom (channel, 0, generated.channels[static_cast<std::size_t> (channel)].data() + position,
                        numFramesToRead);
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                          int numChannels, WavDepth depth)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (numChannels), depth.bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw CommandError ("cannot write a " + describeDepth (depth).toStdString() + " WAV file with " +
                            std::to_string (numChannels) + " channels at " + std::to_string (sampleRate) + " Hz");

    stream.release(); // now owned by the writer
    return writer;
}

juce::String describeDepth (WavDepth depth)
{
    return juce::String (depth.bitsPerSample) + "-bit" + (depth.isFloat ? " float" : "");
}

juce::String describeChannels (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}
} // namespace glimmerbox::render

#include "AudioSource.h"

#include "CommandError.h"
#include "InputCheck.h"

#include <cmath>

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

SampleDepth depthOf (const juce::AudioFormatReader& reader)
{
    if (reader.usesFloatingPointData)
        return { 32, true };
    return { static_cast<int> (reader.bitsPerSample), false };
}

// Integer readers deliver samples left-aligned in 32 bits; 2^-31 puts full scale at 1 without
// changing any bit of a 24-bit or shorter code.
void integersToFloats (const int* source, float* destination, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = static_cast<float> (std::ldexp (static_cast<double> (source[i]), -31));
}
// Which of the writable formats the reader decoded, whatever the file is called.
std::optional<FileFormat> formatOfReader (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    if (name == juce::WavAudioFormat().getFormatName())
        return FileFormat::wav;
    if (name == juce::AiffAudioFormat().getFormatName())
        return FileFormat::aiff;
    if (name == juce::FlacAudioFormat().getFormatName())
        return FileFormat::flac;
    return std::nullopt;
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
    {
        const auto reason = explainUnreadableInput (file);
        throw CommandError (
            name + " " +
            (reason.empty() ? "is not an audio file this tool reads (WAV, AIFF, FLAC, Ogg Vorbis)" : reason));
    }

    const auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw CommandError (name + " has " + std::to_string (reader.numChannels) +
                            " channels; only mono and stereo are supported");
    if (! (reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
        throw CommandError (name + " has no valid sample rate or length");

    requireCompleteInput (file, reader, name);

    input.sampleRate = reader.sampleRate;
    input.numChannels = static_cast<int> (reader.numChannels);
    input.numFrames = reader.lengthInSamples;
    input.depth = depthOf (reader);
    input.metadata = reader.metadataValues;
    input.metadataFormat = formatOfReader (reader);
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
    input.depth = { 32, true };
    input.description = describeTestSignal();
    return input;
}

void RenderInput::read (juce::AudioBuffer<float>& block, juce::int64 position, int numFramesToRead)
{
    if (reader == nullptr)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            block.copyFrom (channel, 0, generated.channels[static_cast<std::size_t> (channel)].data() + position,
                            numFramesToRead);
        return;
    }

    const auto failed = [position]
    { return CommandError ("reading the input failed at frame " + std::to_string (position)); };

    if (depth.isFloat)
    {
        if (! reader->read (&block, 0, numFramesToRead, position, true, true))
            throw failed();
        return;
    }

    // The integer path, so that no reader's own float conversion touches the codes.
    integerScratch.resize (static_cast<std::size_t> (numChannels));
    std::vector<int*> pointers;
    for (auto& channel : integerScratch)
    {
        channel.resize (static_cast<std::size_t> (numFramesToRead));
        pointers.push_back (channel.data());
    }

    if (! reader->read (pointers.data(), numChannels, position, numFramesToRead, true))
        throw failed();

    for (int channel = 0; channel < numChannels; ++channel)
        integersToFloats (pointers[static_cast<std::size_t> (channel)], block.getWritePointer (channel),
                          numFramesToRead);
}

juce::StringPairArray RenderInput::getMetadataFor (FileFormat format) const
{
    return metadataFormat == format ? metadata : juce::StringPairArray();
}

juce::String describeChannels (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}
} // namespace glimmerbox::render

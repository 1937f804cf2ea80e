#include "AudioFileWriter.h"

#include "CommandError.h"

#include <cmath>
#include <limits>

namespace glimmerbox::render
{
namespace
{
// The framework's AIFF writer stops short of 4 GiB.
constexpr juce::uint64 aiffMaxDataBytes = 0xfff00000;

// Passes everything on to the file stream and remembers any failure, including the final flush
// that happens when a writer deletes its stream, so that a full disk cannot go unnoticed.
class CheckedStream final : public juce::OutputStream
{
public:
    CheckedStream (std::unique_ptr<juce::OutputStream> destination, std::shared_ptr<bool> failedFlag) :
        inner (std::move (destination)), failed (std::move (failedFlag))
    {
    }

    ~CheckedStream() override
    {
        inner->flush();
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get());
            file != nullptr && file->getStatus().failed())
            *failed = true;
    }

    void flush() override { inner->flush(); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition (juce::int64 position) override { return note (inner->setPosition (position)); }
    bool write (const void* data, size_t numBytes) override { return note (inner->write (data, numBytes)); }

private:
    bool note (bool ok)
    {
        if (! ok)
            *failed = true;
        return ok;
    }

    std::unique_ptr<juce::OutputStream> inner;
    std::shared_ptr<bool> failed;
};

// 32-bit integer WAV, which the framework's WAV writer does not write (its 32 bits are float).
class Int32WavWriter final : public juce::AudioFormatWriter
{
public:
    Int32WavWriter (juce::OutputStream* stream, double rate, int channels) :
        AudioFormatWriter (stream, "WAV file", rate, static_cast<unsigned int> (channels), 32)
    {
        writeHeader();
    }

    ~Int32WavWriter() override { writeHeader(); }

    bool write (const int** samples, int numSamples) override
    {
        buffer.resize (static_cast<std::size_t> (numSamples) * numChannels);
        for (int frame = 0; frame < numSamples; ++frame)
            for (unsigned int channel = 0; channel < numChannels; ++channel)
                buffer[static_cast<std::size_t> (frame) * numChannels + channel] =
                    juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (samples[channel][frame]));

        const auto bytes = buffer.size() * sizeof (juce::uint32);
        if (dataBytes + bytes > maxDataBytes)
            return false;
        dataBytes += bytes;
        return output->write (buffer.data(), bytes);
    }

private:
    // A WAVE_FORMAT_EXTENSIBLE header, as readers expect for more than 16 bits.
    void writeHeader()
    {
        const auto blockAlign = static_cast<juce::uint16> (numChannels * 4);
        const juce::uint8 pcmSubFormat[] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        output->setPosition (0);
        output->write ("RIFF", 4);
        output->writeInt (static_cast<int> (4 + 8 + 40 + 8 + dataBytes));
        output->write ("WAVEfmt ", 8);
        output->writeInt (40);
        output->writeShort (static_cast<short> (0xfffe));
        output->writeShort (static_cast<short> (numChannels));
        output->writeInt (static_cast<int> (sampleRate));
        output->writeInt (static_cast<int> (sampleRate) * blockAlign);
        output->writeShort (static_cast<short> (blockAlign));
        output->writeShort (32);
        output->writeShort (22);
        output->writeShort (32);                                                // valid bits
        output->writeInt (numChannels == 1 ? 0x4 : numChannels == 2 ? 0x3 : 0); // speaker mask
        output->write (pcmSubFormat, sizeof (pcmSubFormat));
        output->write ("data", 4);
        output->writeInt (static_cast<int> (dataBytes));
        output->setPosition (44 + 24 + static_cast<juce::int64> (dataBytes));
    }

public:
    static constexpr std::size_t maxDataBytes = 0xffffffffu - 4 - 8 - 40 - 8;

private:
    std::size_t dataBytes = 0;
    std::vector<juce::uint32> buffer;
};

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::OutputStream* stream, FileFormat format, double rate,
                                                       int channels, SampleDepth depth,
                                                       const juce::StringPairArray& metadata)
{
    if (format == FileFormat::wav && depth.bitsPerSample == 32 && ! depth.isFloat)
        return std::make_unique<Int32WavWriter> (stream, rate, channels);

    std::unique_ptr<juce::AudioFormat> type;
    switch (format)
    {
        case FileFormat::wav:
            type = std::make_unique<juce::WavAudioFormat>();
            break;
        case FileFormat::aiff:
            type = std::make_unique<juce::AiffAudioFormat>();
            break;
        case FileFormat::flac:
            type = std::make_unique<juce::FlacAudioFormat>();
            break;
    }
    // FLAC's default quality (5) gives the usual size/speed balance.
    return std::unique_ptr<juce::AudioFormatWriter> (
        type->createWriterFor (stream, rate, static_cast<unsigned int> (channels), depth.bitsPerSample, metadata,
                               format == FileFormat::flac ? 5 : 0));
}
} // namespace

bool fitsInOneFile (FileFormat format, SampleDepth depth, int numChannels, juce::int64 numFrames)
{
    const auto bytes = static_cast<juce::uint64> (numFrames) * static_cast<juce::uint64> (numChannels) *
                       static_cast<juce::uint64> (depth.bitsPerSample / 8);
    if (format == FileFormat::aiff)
        return bytes < aiffMaxDataBytes;
    if (format == FileFormat::wav && ! depth.isFloat && depth.bitsPerSample == 32)
        return bytes <= Int32WavWriter::maxDataBytes;
    return true;
}

AudioFileWriter::AudioFileWriter (std::unique_ptr<juce::OutputStream> stream, FileFormat format, double sampleRate,
                                  int channels, SampleDepth sampleDepth, const juce::StringPairArray& metadata) :
    writeFailed (std::make_shared<bool> (false)),
    depth (sampleDepth), numChannels (channels)
{
    auto checked = std::make_unique<CheckedStream> (std::move (stream), writeFailed);
    writer = createWriter (checked.get(), format, sampleRate, channels, depth, metadata);
    if (writer == nullptr)
        throw CommandError (std::string ("cannot write a ") + describeDepth (depth) + " " + formatName (format) +
                            " file with " + std::to_string (channels) + " channels at " + std::to_string (sampleRate) +
                            " Hz");
    checked.release(); // now owned by the writer
    codes.resize (static_cast<std::size_t> (channels));
}

AudioFileWriter::~AudioFileWriter() = default;

juce::int64 AudioFileWriter::write (juce::AudioBuffer<float>& block, int numFrames)
{
    juce::int64 beyondFullScale = 0;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = block.getReadPointer (channel);
        for (int i = 0; i < numFrames; ++i)
            beyondFullScale += isBeyondFullScale (samples[i], depth) ? 1 : 0;
    }

    if (depth.isFloat)
    {
        if (! writer->writeFromAudioSampleBuffer (block, 0, numFrames))
            throw CommandError ("writing the output failed (disk full?)");
        return beyondFullScale;
    }

    // The framework's integer writers take codes left-aligned in 32 bits and shift them back.
    const int shift = 32 - depth.bitsPerSample;
    std::vector<const int*> pointers;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& channelCodes = codes[static_cast<std::size_t> (channel)];
        channelCodes.resize (static_cast<std::size_t> (numFrames));
        float* samples = block.getWritePointer (channel);
        for (int i = 0; i < numFrames; ++i)
        {
            const auto code = quantise (samples[i], depth.bitsPerSample);
            channelCodes[static_cast<std::size_t> (i)] = static_cast<int> (static_cast<juce::uint32> (code) << shift);
            samples[i] = static_cast<float> (std::ldexp (static_cast<double> (code), 1 - depth.bitsPerSample));
        }
        pointers.push_back (channelCodes.data());
    }
    pointers.push_back (nullptr);

    if (! writer->write (pointers.data(), numFrames))
        throw CommandError ("writing the output failed (disk full?)");
    return beyondFullScale;
}

void AudioFileWriter::finish()
{
    writer.reset(); // writes the header or the encoder's last frames, and flushes the stream
    if (*writeFailed)
        throw CommandError ("writing the output failed (disk full?)");
}
} // namespace glimmerbox::render

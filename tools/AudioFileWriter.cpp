#include "AudioFileWriter.h"

#include "CommandError.h"
#include "formats/FrameworkCompat.h"
#include "OutputFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimmerbox::render
{
namespace
{
// The framework's AIFF writer stops short of 4 GiB.
constexpr juce::uint64 aiffMaxDataBytes = 0xfff00000;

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

// A WAV file for a stream that cannot seek back (standard output, a FIFO): the header announces
// the length up front, so it is written once, before the samples.
class StreamedWavWriter final : public juce::AudioFormatWriter
{
public:
    StreamedWavWriter (juce::OutputStream* stream, double rate, int channels, SampleDepth depth,
                       juce::uint64 dataBytes) :
        AudioFormatWriter (stream, "WAV file", rate, static_cast<unsigned int> (channels),
                           static_cast<unsigned int> (depth.bitsPerSample))
    {
        usesFloatingPointData = depth.isFloat;
        const auto bytesPerSample = static_cast<int> (bitsPerSample / 8);
        const auto blockAlign = static_cast<short> (channels * bytesPerSample);
        output->write ("RIFF", 4);
        output->writeInt (static_cast<int> (36 + dataBytes + (dataBytes & 1)));
        output->write ("WAVEfmt ", 8);
        output->writeInt (16);
        output->writeShort (depth.isFloat ? 3 : 1);
        output->writeShort (static_cast<short> (channels));
        output->writeInt (static_cast<int> (rate));
        output->writeInt (static_cast<int> (rate) * blockAlign);
        output->writeShort (blockAlign);
        output->writeShort (static_cast<short> (bitsPerSample));
        output->write ("data", 4);
        output->writeInt (static_cast<int> (dataBytes));
        padByte = (dataBytes & 1) != 0;
    }

    ~StreamedWavWriter() override
    {
        if (padByte)
            output->writeByte (0);
    }

    // Codes arrive left-aligned in 32 bits (floats as their bits), one array per channel.
    bool write (const int** samples, int numSamples) override
    {
        const auto bytesPerSample = bitsPerSample / 8;
        bytes.resize (static_cast<std::size_t> (numSamples) * numChannels * bytesPerSample);
        auto* out = bytes.data();
        for (int frame = 0; frame < numSamples; ++frame)
            for (unsigned int channel = 0; channel < numChannels; ++channel)
            {
                auto value = static_cast<juce::uint32> (samples[channel][frame]);
                if (! usesFloatingPointData)
                    value >>= 32 - bitsPerSample;
                if (bitsPerSample == 8)
                    value ^= 0x80; // 8-bit WAV samples are unsigned
                for (unsigned int i = 0; i < bytesPerSample; ++i)
                    *out++ = static_cast<char> ((value >> (8 * i)) & 0xff);
            }
        return output->write (bytes.data(), bytes.size());
    }

    // The largest data chunk a WAV header can announce.
    static constexpr juce::uint64 maxDataBytes = 0xffffffffu - 36 - 1;

private:
    std::vector<char> bytes;
    bool padByte = false;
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
        FrameworkCompat::createWriterFor (*type, stream, rate, static_cast<unsigned int> (channels),
                                          depth.bitsPerSample, metadata, format == FileFormat::flac ? 5 : 0));
}
} // namespace

bool reducesDepth (SampleDepth input, SampleDepth output)
{
    if (output.isFloat)
        return false;
    return input.isFloat || input.bitsPerSample > output.bitsPerSample;
}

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

AudioFileWriter::AudioFileWriter (std::unique_ptr<juce::OutputStream> stream, std::shared_ptr<WriteStatus> writeStatus,
                                  std::string target, const Settings& settings) :
    status (std::move (writeStatus)),
    targetName (std::move (target)), depth (settings.depth), numChannels (settings.numChannels),
    dither (settings.dither && ! settings.depth.isFloat)
{
    if (settings.streamedFrames)
    {
        const auto dataBytes = static_cast<juce::uint64> (*settings.streamedFrames) *
                               static_cast<juce::uint64> (numChannels) *
                               static_cast<juce::uint64> (depth.bitsPerSample / 8);
        if (settings.format != FileFormat::wav)
            throw CommandError (targetName + " takes WAV only: FLAC and AIFF writers go back to the start of the file");
        if (dataBytes > StreamedWavWriter::maxDataBytes)
            throw CommandError (targetName + ": the audio does not fit in a WAV stream (4 GiB); write a file instead");
        writer = std::make_unique<StreamedWavWriter> (stream.get(), settings.sampleRate, numChannels, depth, dataBytes);
    }
    else
    {
        writer =
            createWriter (stream.get(), settings.format, settings.sampleRate, numChannels, depth, settings.metadata);
    }

    if (writer == nullptr)
        throw CommandError (std::string ("cannot write a ") + describeDepth (depth) + " " +
                            formatName (settings.format) + " file with " + std::to_string (numChannels) +
                            " channels at " + std::to_string (settings.sampleRate) + " Hz");
    stream.release(); // now owned by the writer
    codes.resize (static_cast<std::size_t> (numChannels));

    // Fixed seeds: a render gives the same file every time, alone or in a batch.
    for (int channel = 0; channel < numChannels; ++channel)
        ditherState.push_back (0x9e3779b9u * static_cast<std::uint32_t> (channel + 1));
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::throwIfFailed() const
{
    if (status->failed())
        throw CommandError ("cannot write " + targetName + ": " + status->reason());
}

namespace
{
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest integer, ties to
// even, as nearbyint() does in the default rounding mode, without a library call per sample.
constexpr double roundingConstant = 6755399441055744.0;

// One generator step: uniform in [0, 1).
inline double nextUniform (std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<double> (state >> 8) * (1.0 / 16777216.0);
}

// The conversion of one sample, in double: exact for every depth up to 32 bits. NaN has no level:
// it is stored as silence, the only neutral code; infinity clips to full scale.
inline int quantiseOne (float x, float noise, double scale, int shift, WrittenSamples& counts, float& written)
{
    const double largest = scale - 1.0, smallest = -scale;
    const bool finite = std::isfinite (x);
    // Up to 24 bits in float, as quantiseVector() does, so that a block's tail gets the same codes.
    double scaled = scale <= 8388608.0 ? static_cast<double> (x * static_cast<float> (scale) + noise)
                                       : static_cast<double> (x) * scale + static_cast<double> (noise);
    scaled = std::isnan (x) ? 0.0 : scaled;
    scaled = std::clamp (scaled, smallest - 1.0, largest + 1.0);
    const double rounded = (scaled + roundingConstant) - roundingConstant;
    counts.beyondFullScale += finite && (rounded > largest || rounded < smallest) ? 1 : 0;
    counts.notFinite += finite ? 0 : 1;
    const double clipped = std::clamp (rounded, smallest, largest);
    const auto code = static_cast<std::int32_t> (clipped);
    written = static_cast<float> (static_cast<double> (code) / scale);
    return static_cast<int> (static_cast<std::uint32_t> (code) << shift);
}

#if defined(__SSE2__)
// The lanes set in a comparison's mask (a table: the baseline instruction set has no popcnt).
inline juce::int64 countLanes (__m128 mask)
{
    static constexpr juce::int64 bitsSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
    return bitsSet[_mm_movemask_ps (mask)];
}

// Four samples at a time for depths up to 24 bits, where a float holds every step and its scaling
// by 2^(bits-1) exactly, so the result is that of quantiseOne() (the dither is added in float).
// The conversion rounds to nearest, ties to even, as the processor's default rounding mode does.
void quantiseVector (float* samples, const float* noise, int* codes, int count, int bitsPerSample, int shift,
                     WrittenSamples& counts)
{
    const float scale = static_cast<float> (std::ldexp (1.0, bitsPerSample - 1));
    const __m128 scaleV = _mm_set1_ps (scale);
    const __m128 largest = _mm_set1_ps (scale - 1.0f), smallest = _mm_set1_ps (-scale);
    const __m128 upper = _mm_set1_ps (scale), lower = _mm_set1_ps (-scale - 1.0f);
    const __m128 toSample = _mm_set1_ps (1.0f / scale);
    const __m128 zero = _mm_setzero_ps();
    const __m128i shiftCount = _mm_cvtsi32_si128 (shift);

    for (int i = 0; i < count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (samples + i);
        const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (x, x), zero);
        const __m128 isNan = _mm_cmpunord_ps (x, x);
        __m128 scaled = _mm_mul_ps (x, scaleV);
        if (noise != nullptr)
            scaled = _mm_add_ps (scaled, _mm_loadu_ps (noise + i));
        scaled = _mm_andnot_ps (isNan, scaled);
        scaled = _mm_min_ps (_mm_max_ps (scaled, lower), upper);
        const __m128 rounded = _mm_cvtepi32_ps (_mm_cvtps_epi32 (scaled));
        const __m128 beyond = _mm_or_ps (_mm_cmpgt_ps (rounded, largest), _mm_cmplt_ps (rounded, smallest));
        counts.beyondFullScale += countLanes (_mm_and_ps (finite, beyond));
        counts.notFinite += 4 - countLanes (finite);
        const __m128 clipped = _mm_min_ps (_mm_max_ps (rounded, smallest), largest);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (codes + i),
                          _mm_sll_epi32 (_mm_cvtps_epi32 (clipped), shiftCount));
        _mm_storeu_ps (samples + i, _mm_mul_ps (clipped, toSample));
    }
}
#endif

// Converts one channel in place (see quantiseOne), leaving the codes in `codes`.
WrittenSamples quantiseChannel (float* samples, const float* noise, int* codes, int numFrames, int bitsPerSample)
{
    WrittenSamples counts;
    const int shift = 32 - bitsPerSample;
    int done = 0;
#if defined(__SSE2__)
    if (bitsPerSample <= 24)
    {
        done = numFrames - numFrames % 4;
        quantiseVector (samples, noise, codes, done, bitsPerSample, shift, counts);
    }
#endif
    const double scale = std::ldexp (1.0, bitsPerSample - 1);
    for (int i = done; i < numFrames; ++i)
        codes[i] = quantiseOne (samples[i], noise != nullptr ? noise[i] : 0.0f, scale, shift, counts, samples[i]);
    return counts;
}
} // namespace

WrittenSamples AudioFileWriter::write (juce::AudioBuffer<float>& block, int numFrames)
{
    WrittenSamples found;

    if (depth.isFloat)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* samples = block.getReadPointer (channel);
            for (int i = 0; i < numFrames; ++i)
            {
                const float x = samples[i];
                const bool finite = std::isfinite (x);
                found.notFinite += finite ? 0 : 1;
                found.beyondFullScale += finite && std::abs (x) > 1.0f ? 1 : 0;
            }
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, numFrames))
            throwIfFailed();
        return found;
    }

    // A sample becomes the integer code of its step: scaled by 2^(bits-1), dithered when the depth
    // is reduced, rounded to the nearest step (ties to even) and clipped to the integer range. The
    // framework's integer writers take codes left-aligned in 32 bits and shift them back.
    std::vector<const int*> pointers;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& channelCodes = codes[static_cast<std::size_t> (channel)];
        channelCodes.resize (static_cast<std::size_t> (numFrames));
        float* samples = block.getWritePointer (channel);

        const float* noise = nullptr;
        if (dither)
        {
            // Triangular noise of +-1 step, from this channel's own generator.
            auto& state = ditherState[static_cast<std::size_t> (channel)];
            ditherNoise.resize (static_cast<std::size_t> (numFrames));
            for (auto& value : ditherNoise)
                value = static_cast<float> (nextUniform (state) + nextUniform (state) - 1.0);
            noise = ditherNoise.data();
        }

        const auto counts = quantiseChannel (samples, noise, channelCodes.data(), numFrames, depth.bitsPerSample);
        found.beyondFullScale += counts.beyondFullScale;
        found.notFinite += counts.notFinite;
        pointers.push_back (channelCodes.data());
    }
    pointers.push_back (nullptr);

    if (! writer->write (pointers.data(), numFrames))
    {
        throwIfFailed();
        throw CommandError ("cannot write " + targetName + ": the file would be too large");
    }
    return found;
}

void AudioFileWriter::finish()
{
    writer.reset(); // writes the header or the encoder's last frames, and flushes the stream
    throwIfFailed();
}
} // namespace glimmerbox::render

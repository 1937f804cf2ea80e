/*
 * Opens the audio a render reads and turns it into float blocks. The source is a file read through
 * the framework's format readers, standard input spooled to an unnamed temporary file when it is
 * not a regular file, or the generated test signal. openFile checks channel count, rate, length
 * and completeness, then records rate, depth, tags and a one-line description; openStandardInput
 * always ends in openFile on a /proc/self/fd path. read then serves blocks from the generated
 * channels or from the reader, taking integer codes itself so they reach float unchanged. The tag
 * accessors decide which of the input's tags an output of a given format keeps.
 */
#include "AudioSource.h"

#include "CommandError.h"
#include "InputCheck.h"
#include "RenderOptions.h"

#include <FLAC/metadata.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerbox::render
{
namespace
{
// Text for the description: a 24-bit integer reader gives "24-bit", a 32-bit float WAV "32-bit
// float", and a float reader that announces 16 bits just "float".
juce::String describeInputDepth (const juce::AudioFormatReader& reader)
{
    // Lossy decoders (Ogg Vorbis) deliver float samples whatever depth they announce.
    if (reader.usesFloatingPointData && reader.bitsPerSample != 32 && reader.bitsPerSample != 64)
        return "float";
    return juce::String (reader.bitsPerSample) + "-bit" + (reader.usesFloatingPointData ? " float" : "");
}

// Any float reader counts as 32-bit float, even at 64 bits or with a lossy decoder's announced
// depth, which matches the float path read() takes for it.
SampleDepth depthOf (const juce::AudioFormatReader& reader)
{
    if (reader.usesFloatingPointData)
        return { 32, true };
    return { static_cast<int> (reader.bitsPerSample), false };
}

// Integer readers deliver samples left-aligned in 32 bits; 2^-31 puts full scale at 1 without
// changing any bit of a 24-bit or shorter code (a 32-bit code is rounded to float's 24 bits once,
// by the conversion; scaling by a power of two changes no bit).
void integersToFloats (const int* source, float* destination, int numSamples)
{
    // Example: a 16-bit code 16384 arrives as 16384 << 16 = 1073741824, and times 2^-31 gives 0.5,
    // the same as 16384 / 2^15.
    constexpr float scale = 1.0f / 2147483648.0f;
    for (int i = 0; i < numSamples; ++i)
        destination[i] = static_cast<float> (source[i]) * scale;
}

// The field names of a FLAC file's Vorbis comments (ARTIST, TITLE...), each once.
juce::StringArray readFlacTagNames (const juce::File& file)
{
    juce::StringArray names;
    FLAC__StreamMetadata* tags = nullptr;
    // A file whose tags cannot be read yields an empty list, not an error; on success `tags` is a
    // copy this function must delete.
    if (! FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags) || tags == nullptr)
        return names;

    const auto& comments = tags->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
    {
        const auto& entry = comments.comments[i];
        // The text runs from the entry's start for entry.length bytes; the name is what precedes
        // the first '=', upper-cased so that "Artist" and "ARTIST" count once.
        const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (entry.entry)),
                                 juce::CharPointer_UTF8 (reinterpret_cast<const char*> (entry.entry) + entry.length));
        names.addIfNotAlreadyThere (text.upToFirstOccurrenceOf ("=", false, false).toUpperCase());
    }
    FLAC__metadata_object_delete (tags);
    return names;
}

std::string describeRate (double rate)
{
    char text[64];
    // Whole rates print without decimals: 44100.0 gives "44100 Hz", 44100.5 gives "44100.500 Hz".
    std::snprintf (text, sizeof (text), std::equal_to<>() (rate, std::floor (rate)) ? "%.0f Hz" : "%.3f Hz", rate);
    return text;
}
// Which of the writable formats the reader decoded, whatever the file is called.
std::optional<FileFormat> formatOfReader (const juce::AudioFormatReader& reader)
{
    // Matched by the reader's format name, so a WAV file named song.flac is reported as wav.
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

RenderInput RenderInput::openFile (const juce::File& file, const std::string& shownName)
{
    // An empty shownName means a named file, and messages then quote its full path.
    const auto name = shownName.empty() ? "input '" + file.getFullPathName().toStdString() + "'" : shownName;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The readers ask for a few kilobytes at a time: a large buffer saves most of the system calls.
    RenderInput input;
    // The buffered stream takes ownership of the released file stream; if the file does not open,
    // reader stays null and the error below is thrown.
    if (auto stream = std::make_unique<juce::FileInputStream> (file); stream->openedOk())
        input.reader.reset (
            formats.createReaderFor (std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 20, true)));
    if (input.reader == nullptr)
    {
        // An empty reason falls back to the generic message listing the formats this tool reads.
        const auto reason = explainUnreadableInput (file);
        throw CommandError (
            name + " " +
            (reason.empty() ? "is not an audio file this tool reads (WAV, AIFF, FLAC, Ogg Vorbis)" : reason));
    }

    const auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw CommandError (name + " has " + std::to_string (reader.numChannels) +
                            " channels; only mono and stereo are supported");
    // Written as !(rate > 0) so that a NaN rate is refused too, which rate <= 0 would let through.
    if (! (reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
        throw CommandError (name + " has no valid sample rate or length");
    // A header can claim any rate; the plug-in and the measurements are made for audio rates.
    if (reader.sampleRate < minSampleRate || reader.sampleRate > maxSampleRate)
        throw CommandError (name + " has a sample rate of " + describeRate (reader.sampleRate) +
                            "; the plug-in runs at 8 kHz to 768 kHz (8000 to 768000 Hz)");

    requireCompleteInput (file, reader, name);

    input.sampleRate = reader.sampleRate;
    input.numChannels = static_cast<int> (reader.numChannels);
    input.numFrames = reader.lengthInSamples;
    input.depth = depthOf (reader);
    input.metadata = reader.metadataValues;
    // Unset for formats that cannot be written (Ogg Vorbis), so no output of any format gets such
    // a file's tags.
    input.metadataFormat = formatOfReader (reader);
    if (input.metadataFormat == FileFormat::flac)
        input.flacTagNames = readFlacTagNames (file);
    // For standard input the opened path is a /proc descriptor, so the message names "standard
    // input" instead; 120000 frames at 48000 Hz show as "2.500 s (120000 frames)".
    input.description = (shownName.empty() ? file.getFileName() : juce::String ("standard input")) + ": " +
                        reader.getFormatName() + ", " + juce::String (reader.sampleRate, 0) + " Hz, " +
                        describeChannels (input.numChannels) + ", " + describeInputDepth (reader) + ", " +
                        juce::String (static_cast<double> (reader.lengthInSamples) / reader.sampleRate, 3) + " s (" +
                        juce::String (reader.lengthInSamples) + " frames)";
    return input;
}

RenderInput RenderInput::openStandardInput()
{
    const std::string name = "standard input";
    struct stat info;
    if (fstat (STDIN_FILENO, &info) != 0)
        throw CommandError (name + ": " + std::strerror (errno));
    // A regular file on standard input is opened in place through its descriptor path, with no
    // copy.
    if (S_ISREG (info.st_mode))
        return openFile (juce::File ("/proc/self/fd/0"), name);

    // A pipe: copied whole into an unnamed file in the temporary folder, read from there.
    const char* folder = std::getenv ("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    if (folder == nullptr || *folder == '\0')
        folder = "/tmp";
    // O_TMPFILE makes a nameless file that disappears once the descriptor closes; where the file
    // system refuses it, mkstemp makes a named file and unlink drops the name at once, to the same
    // effect.
    int fd = open (folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        auto pattern = std::string (folder) + "/glimmerbox-render-stdin-XXXXXX";
        fd = mkstemp (pattern.data());
        if (fd >= 0)
            unlink (pattern.c_str());
    }
    if (fd < 0)
        throw CommandError (name + ": cannot make a temporary copy in " + folder + ": " + std::strerror (errno));
    // The descriptor closes when its last owner goes: on an exception during the copy, or once the
    // returned RenderInput, which keeps it in spooledDescriptor, is destroyed.
    auto descriptor = std::shared_ptr<int> (new int (fd),
                                            [] (int* d)
                                            {
                                                close (*d);
                                                delete d;
                                            });

    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer.data(), buffer.size());
        // Zero bytes read means end of input; EINTR just retries the read.
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            throw CommandError (name + ": " + std::strerror (errno));
        }
        // A write may store fewer bytes than asked, so each chunk is written in a loop; a write of
        // zero bytes is reported as no space left.
        for (ssize_t done = 0; done < got;)
        {
            const auto written = ::write (fd, buffer.data() + done, static_cast<size_t> (got - done));
            if (written <= 0)
                throw CommandError (name + ": cannot make a temporary copy in " + folder + ": " +
                                    std::strerror (written == 0 ? ENOSPC : errno));
            done += written;
        }
    }

    auto input = openFile (juce::File ("/proc/self/fd/" + juce::String (fd)), name);
    input.spooledDescriptor = descriptor;
    return input;
}

RenderInput RenderInput::makeTestSignal()
{
    RenderInput input;
    // The qualified name calls the free function that builds the signal, not this static member.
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
    // No reader means the test signal; nothing here checks that position + numFramesToRead stays
    // within numFrames, so the caller must.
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
        // Float sources go through the framework's own float read, since there are no integer
        // codes to protect.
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

juce::StringArray RenderInput::getTagsNotCarried (FileFormat format, bool streamed) const
{
    juce::StringArray names = flacTagNames;
    // FLAC tag names are always listed as lost; the framework's tags are lost as well when the
    // output is streamed or of another format. Example: WAV in, FLAC file out lists the WAV's
    // keys.
    if (streamed || metadataFormat != format)
        names.addArray (metadata.getAllKeys());
    return names;
}

juce::String describeChannels (int numChannels)
{
    // 1 gives "mono", 2 "stereo", anything else "N channels".
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}
} // namespace glimmerbox::render

#include "InputCheck.h"

#include "CommandError.h"

#include <FLAC/stream_decoder.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace glimmerbox::render
{
namespace
{
constexpr juce::uint16 wavFormatIeeeFloat = 3;
constexpr juce::uint16 wavFormatExtensible = 0xfffe;

struct Chunk
{
    char id[5] = {};
    juce::int64 size = 0;
    juce::int64 dataStart = 0; // file offset of the chunk's contents
};

// Reads the header of the chunk at the stream's position; nullopt at the end of the file.
std::optional<Chunk> readChunkHeader (juce::InputStream& in, bool bigEndian)
{
    Chunk chunk;
    if (in.read (chunk.id, 4) != 4)
        return std::nullopt;
    const auto size = static_cast<juce::uint32> (bigEndian ? in.readIntBigEndian() : in.readInt());
    chunk.size = static_cast<juce::int64> (size);
    chunk.dataStart = in.getPosition();
    return chunk;
}

void skipChunk (juce::InputStream& in, const Chunk& chunk)
{
    in.setPosition (chunk.dataStart + chunk.size + (chunk.size & 1)); // chunks are padded to even sizes
}

struct SampleData
{
    juce::int64 start = 0; // file offset where the samples start
    // The size of the samples the header announces, where the chunk holding them names it (a WAV
    // file's "data" chunk, unless it is RF64's placeholder).
    std::optional<juce::int64> announcedBytes;
};

// Where the sample data starts (the "data" chunk of a WAV file, "SSND" of AIFF).
std::optional<SampleData> findSampleData (juce::InputStream& in, bool isAiff)
{
    char form[4];
    if (in.read (form, 4) != 4)
        return std::nullopt;
    in.skipNextBytes (8); // size, form type

    while (const auto chunk = readChunkHeader (in, isAiff))
    {
        if (! isAiff && std::memcmp (chunk->id, "data", 4) == 0)
            return SampleData{ chunk->dataStart,
                               chunk->size != 0xffffffff ? std::optional<juce::int64> (chunk->size) : std::nullopt };
        if (isAiff && std::memcmp (chunk->id, "SSND", 4) == 0)
            return SampleData{ chunk->dataStart + 8 + static_cast<juce::uint32> (in.readIntBigEndian()), std::nullopt };
        skipChunk (in, *chunk);
    }
    return std::nullopt;
}

std::string frames (juce::int64 count) { return std::to_string (count) + (count == 1 ? " frame" : " frames"); }

[[noreturn]] void throwCutShort (const std::string& name, juce::int64 expected, juce::int64 found)
{
    throw CommandError (name + " is cut short: its header announces " + frames (expected) + ", the file holds " +
                        std::to_string (found) + "; nothing was written");
}

void checkUncompressed (const juce::File& file, const juce::AudioFormatReader& reader, const std::string& name,
                        bool isAiff)
{
    juce::FileInputStream in (file);
    const auto data = in.openedOk() ? findSampleData (in, isAiff) : std::nullopt;
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels * reader.bitsPerSample / 8);
    if (! data || bytesPerFrame <= 0)
        throw CommandError (name + ": cannot find where its audio data starts");

    // JUCE 9's WAV reader stops reading the header at a chunk that runs past the end of the file and
    // then announces no frames at all, so the data chunk's own size is read here too.
    auto announced = reader.lengthInSamples;
    if (data->announcedBytes)
        announced = juce::jmax (announced, *data->announcedBytes / bytesPerFrame);
    const auto found = juce::jmax (juce::int64 (0), (file.getSize() - data->start) / bytesPerFrame);
    if (found < announced)
        throwCutShort (name, announced, found);
}

// Decodes the whole FLAC stream, counting frames and noting damage.
struct FlacScan
{
    juce::int64 announced = 0;
    juce::int64 decoded = 0;
    bool damaged = false;

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const*, void* self)
    {
        static_cast<FlacScan*> (self)->decoded += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacScan*> (self)->announced = static_cast<juce::int64> (block->data.stream_info.total_samples);
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        static_cast<FlacScan*> (self)->damaged = true;
    }
};

// Keeps the process's standard error on /dev/null while it lives. libFLAC 1.5 (Debian testing)
// writes notes of its own there ("Rewinding, seeking necessary", "Bitreader was ... bytes short")
// when a stream ends inside a frame; what the check finds is the tool's one line. Nothing else of
// the tool writes while an input is checked.
class QuietStandardError
{
public:
    QuietStandardError()
    {
        std::fflush (stderr);
        const int devNull = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        saved = devNull >= 0 ? ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved >= 0 && ::dup2 (devNull, STDERR_FILENO) < 0)
        {
            ::close (saved);
            saved = -1;
        }
        if (devNull >= 0)
            ::close (devNull);
    }

    ~QuietStandardError()
    {
        std::fflush (stderr);
        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
        }
    }

    QuietStandardError (const QuietStandardError&) = delete;
    QuietStandardError& operator= (const QuietStandardError&) = delete;

private:
    int saved = -1;
};

void checkFlac (const juce::File& file, const std::string& name)
{
    FlacScan scan;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        throw CommandError ("out of memory");

    FLAC__stream_decoder_set_md5_checking (decoder, true);
    bool complete = false;
    {
        const QuietStandardError libraryNotes;
        complete = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), FlacScan::write,
                                                   FlacScan::metadata, FlacScan::error,
                                                   &scan) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                   FLAC__stream_decoder_process_until_end_of_stream (decoder);
        // finish() reports a checksum mismatch, when the file carries a checksum.
        complete = FLAC__stream_decoder_finish (decoder) && complete;
    }
    FLAC__stream_decoder_delete (decoder);

    // A stream that does not announce its length (total 0) can only be checked for damage.
    if (scan.announced > 0 && scan.decoded < scan.announced)
        throwCutShort (name, scan.announced, scan.decoded);
    if (! complete || scan.damaged)
        throw CommandError (name + " is damaged: its FLAC frames do not decode cleanly or do not match its checksum");
}

// Walks the Ogg pages: none may be cut off, and the last one must close the stream. Anything
// after a closing page (a tag block) is left alone.
void checkOgg (const juce::File& file, const std::string& name)
{
    juce::FileInputStream in (file);
    const auto size = file.getSize();
    juce::int64 position = 0, lastGranule = 0;
    bool ended = false, cutOff = false;

    while (in.openedOk() && position < size)
    {
        unsigned char header[27];
        in.setPosition (position);
        const auto headerBytes = in.read (header, 27);
        if (headerBytes < 4 || std::memcmp (header, "OggS", 4) != 0)
            break;

        unsigned char segments[255];
        const int numSegments = headerBytes == 27 ? header[26] : 0;
        juce::int64 bodySize = 0;
        if (headerBytes != 27 || in.read (segments, numSegments) != numSegments)
            bodySize = size; // the page header itself is cut off
        for (int i = 0; i < numSegments; ++i)
            bodySize += segments[i];

        const auto pageEnd = position + 27 + numSegments + bodySize;
        if (pageEnd > size)
        {
            cutOff = true;
            break;
        }

        const auto granule = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (header + 6));
        if (granule >= 0)
            lastGranule = granule;
        ended = (header[5] & 0x04) != 0;
        position = pageEnd;
    }

    if (cutOff || ! ended)
        throw CommandError (name + " is cut short: its Ogg stream stops without the page that ends it, after about " +
                            frames (lastGranule) + "; nothing was written");
}
} // namespace

void requireCompleteInput (const juce::File& file, const juce::AudioFormatReader& reader, const std::string& name)
{
    const auto format = reader.getFormatName();
    if (format.startsWithIgnoreCase ("WAV"))
        checkUncompressed (file, reader, name, false);
    else if (format.startsWithIgnoreCase ("AIFF"))
        checkUncompressed (file, reader, name, true);
    else if (format.startsWithIgnoreCase ("FLAC"))
        checkFlac (file, name);
    else if (format.startsWithIgnoreCase ("Ogg"))
        checkOgg (file, name);
}

std::string explainUnreadableInput (const juce::File& file)
{
    juce::FileInputStream in (file);
    char riff[4], wave[4];
    if (! in.openedOk() || in.read (riff, 4) != 4 ||
        (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0))
        return {};
    in.skipNextBytes (4);
    if (in.read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0)
        return {};

    while (const auto chunk = readChunkHeader (in, false))
    {
        if (std::memcmp (chunk->id, "fmt ", 4) == 0)
        {
            const auto tag = static_cast<juce::uint16> (in.readShort());
            in.skipNextBytes (12); // channels, rate, byte rate, block align
            const auto bits = static_cast<juce::uint16> (in.readShort());
            const bool isFloat = tag == wavFormatIeeeFloat || tag == wavFormatExtensible;
            if (bits == 64 && isFloat)
                return "is a 64-bit float WAV file; this tool reads WAV files up to 32-bit float "
                       "(convert it first, e.g. sox IN -e floating-point -b 32 OUT.wav)";
            if (bits > 32)
                return "is a " + std::to_string (bits) + "-bit WAV file; this tool reads WAV files up to 32 bits";
            return {};
        }
        skipChunk (in, *chunk);
    }
    return {};
}
} // namespace glimmerbox::render

#pragma once

// Which file format and sample format an output gets: the format from the file's extension, the
// depth from --bits or else from what the input held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
enum class FileFormat
{
    wav,
    aiff,
    flac
};

struct SampleDepth
{
    int bitsPerSample = 24;
    bool isFloat = false;

    bool operator== (const SampleDepth& other) const
    {
        return bitsPerSample == other.bitsPerSample && isFloat == other.isFloat;
    }
};

// The format an output file name asks for (.wav, .flac, .aif, .aiff, any case); nullopt for others.
std::optional<FileFormat> formatForFileName (const std::string& fileName);
// "WAV", "AIFF", "FLAC".
const char* formatName (FileFormat format);
// The extensions formatForFileName() knows, for messages: ".wav, .flac, .aif, .aiff".
const char* knownOutputExtensions();

// What each format can hold, as this tool writes it.
std::vector<SampleDepth> depthsOf (FileFormat format);

// A --bits value: 8, 16, 24, 32 (integer) or "float" (32-bit float).
std::optional<SampleDepth> parseDepth (const std::string& text);
// "16-bit", "32-bit float".
std::string describeDepth (SampleDepth depth);

struct DepthChoice
{
    SampleDepth depth;
    std::string error; // empty when the depth is usable
};

// The depth an output gets: the requested one if the format holds it; else the input's own, or the
// smallest integer depth above it that the format holds (20-bit FLAC -> 24-bit), which loses
// nothing. Anything that would lose resolution without being asked for is an error.
DepthChoice chooseDepth (FileFormat format, SampleDepth input, std::optional<SampleDepth> requested);

} // namespace glimmerbox::render

/*
 * Maps an output file name to WAV, FLAC or AIFF by its extension, lists the sample depths each
 * format accepts here, parses --bits values, and picks the output depth. chooseDepth checks
 * requested or input depths against depthsOf(), and its messages are built from formatName(),
 * listDepths() and describeDepth(). No state is shared, so the functions can be called in any
 * order.
 */
#include "OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace glimmerbox::render
{
namespace
{
std::string lowerCaseExtension (const std::string& fileName)
{
    // The extension counts only if the last dot comes after the last slash: "mix.v2/out" gives "",
    // while "take.WAV" gives ".wav".
    const auto slash = fileName.find_last_of ('/');
    const auto dot = fileName.find_last_of ('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};

    auto extension = fileName.substr (dot);
    // Each char is cast to unsigned char before std::tolower, because a negative char value would
    // be undefined behaviour there.
    for (auto& c : extension)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return extension;
}

bool holds (FileFormat format, SampleDepth depth)
{
    const auto depths = depthsOf (format);
    return std::find (depths.begin(), depths.end(), depth) != depths.end();
}

// Gives the text used in messages, for example "8, 16, 24" for AIFF or "8, 16, 24, 32, float" for
// WAV.
std::string listDepths (FileFormat format)
{
    std::string list;
    for (const auto& depth : depthsOf (format))
        list +=
            (list.empty() ? "" : ", ") + (depth.isFloat ? std::string ("float") : std::to_string (depth.bitsPerSample));
    return list;
}
} // namespace

std::optional<FileFormat> formatForFileName (const std::string& fileName)
{
    const auto extension = lowerCaseExtension (fileName);
    if (extension == ".wav")
        return FileFormat::wav;
    if (extension == ".flac")
        return FileFormat::flac;
    if (extension == ".aif" || extension == ".aiff")
        return FileFormat::aiff;
    return std::nullopt;
}

const char* formatName (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return "WAV";
        case FileFormat::aiff:
            return "AIFF";
        case FileFormat::flac:
            return "FLAC";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

const char* knownOutputExtensions() { return ".wav, .flac, .aif, .aiff"; }

std::vector<SampleDepth> depthsOf (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return { { 8, false }, { 16, false }, { 24, false }, { 32, false }, { 32, true } };
        case FileFormat::aiff:
            return { { 8, false }, { 16, false }, { 24, false } };
        case FileFormat::flac:
            return { { 16, false }, { 24, false } };
    }
    return {};
}

std::optional<SampleDepth> parseDepth (const std::string& text)
{
    if (text == "float")
        return SampleDepth{ 32, true };
    // Only the exact decimal strings match, so "024" or "24 " give nullopt.
    for (const int bits : { 8, 16, 24, 32 })
        if (text == std::to_string (bits))
            return SampleDepth{ bits, false };
    return std::nullopt;
}

std::string describeDepth (SampleDepth depth)
{
    return std::to_string (depth.bitsPerSample) + "-bit" + (depth.isFloat ? " float" : "");
}

DepthChoice chooseDepth (FileFormat format, SampleDepth input, std::optional<SampleDepth> requested)
{
    const std::string name = formatName (format);

    if (requested)
    {
        if (holds (format, *requested))
            return { *requested, {} };
        // The unsupported depth is still returned, with the error set, so callers must check error
        // before using depth.
        return { *requested,
                 name + " files hold " + listDepths (format) + " bits here, not " + describeDepth (*requested) };
    }

    // A 24-bit input written as FLAC keeps 24 bits unchanged.
    if (holds (format, input))
        return { input, {} };

    // This relies on depthsOf() listing depths in ascending order. A 20-bit input to FLAC skips 16
    // and takes 24. A float input, or a 32-bit integer input to AIFF, finds nothing and falls
    // through to the error.
    if (! input.isFloat)
        for (const auto& depth : depthsOf (format))
            if (! depth.isFloat && depth.bitsPerSample > input.bitsPerSample)
                return { depth, {} };

    return { input, "the input is " + describeDepth (input) + ", which " + name + " files do not hold (" +
                        listDepths (format) + "): choose a depth with --bits, or write WAV" };
}

} // namespace glimmerbox::render

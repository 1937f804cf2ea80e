/*
 * Writes the tool's report lines, warnings and errors; configure sets the file-scope quiet flag
 * and report stream that every later call reads, so it should run before any output.
 */
#include "Console.h"

#include <cstdio>

namespace glimmerbox::render::console
{
namespace
{
constexpr const char* programName = "glimmerbox-render";
bool quietMode = false;
std::FILE* reportStream = stdout;

// Swaps each newline and carriage return for a space, so a message of several lines prints as one.
std::string oneLine (std::string text)
{
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}
} // namespace

void configure (bool quiet, bool reportToStandardError)
{
    quietMode = quiet;
    reportStream = reportToStandardError ? stderr : stdout;
}

bool isQuiet() { return quietMode; }

void line (const juce::String& text)
{
    if (quietMode)
        return;
    std::fprintf (reportStream, "%s\n", text.toRawUTF8());
    std::fflush (reportStream);
}

void warning (const juce::String& text)
{
    // With the report off, the warning takes the error's one-line prefixed form on standard error.
    if (quietMode)
        std::fprintf (stderr, "%s: warning: %s\n", programName, oneLine (text.toStdString()).c_str());
    else
        std::fprintf (reportStream, "Warning: %s\n", text.toRawUTF8());
    std::fflush (quietMode ? stderr : reportStream);
}

void error (std::string message)
{
    // Flushes pending report output first, so the error appears after it when both streams share a
    // terminal.
    std::fflush (stdout);
    std::fprintf (stderr, "%s: error: %s\n", programName, oneLine (std::move (message)).c_str());
    std::fflush (stderr);
}
} // namespace glimmerbox::render::console

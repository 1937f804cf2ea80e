#pragma once

// Where the tool's report goes: standard output, or standard error when the audio itself goes to
// standard output; nothing but errors and warnings with --quiet. Lines are written whole and
// flushed one by one, so that a pipe sees each as it happens.

#include <juce_core/juce_core.h>

#include <string>

namespace glimmerbox::render::console
{
// quiet: drop the report; reportToStandardError: keep standard output for the audio.
void configure (bool quiet, bool reportToStandardError);
bool isQuiet();

// A line of the report.
void line (const juce::String& text);
// "Warning: ..." in the report; on standard error when the report is off.
void warning (const juce::String& text);
// "glimmerbox-render: error: ..." on standard error, as one line.
void error (std::string message);
} // namespace glimmerbox::render::console

#pragma once

// How the tool reads the file names it is given and shows them in its messages.

#include <juce_core/juce_core.h>

#include <string>

namespace glimmerbox::render
{
// A name from the command line, relative to the working folder.
inline juce::File toAbsolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// The full path in single quotes, as messages show it.
inline std::string quotedPath (const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }
} // namespace glimmerbox::render

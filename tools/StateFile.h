#pragma once

// The plug-in's state chunk as this tool accepts it: the framework's binary XML ("VC2!", a 32-bit
// little-endian length, UTF-8 XML, a zero byte) holding the one element the parameter table names,
// with the switch (0 or 1) and the band gains (0..1) as its attributes. The plug-in itself quietly keeps its settings
// when a chunk is damaged, as a host needs; a batch render must instead stop, so the tool checks every part.

#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>

namespace glimmerbox::render
{
struct PluginSettings
{
    bool enabled = true;
    std::array<double, bandGains.size()> gains{}; // lowest band first
};

// The settings in `chunk`; throws CommandError naming `what` and the first problem found.
PluginSettings parseSettingsChunk (const juce::MemoryBlock& chunk, const std::string& what);

// The attribute names of the band gains, lowest band first.
inline const char* gainAttributeName (std::size_t band) { return rowOf (bandGains.at (band)).chunkAttribute; }
} // namespace glimmerbox::render

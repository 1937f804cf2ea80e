#pragma once

// The plug-in's state chunk as this tool accepts it: the framework's binary XML ("VC2!", a 32-bit
// little-endian length, UTF-8 XML, a zero byte) holding one MYPLUGINSETTINGS element with dbEnable
// (0 or 1) and dbParam1..3 (0..1). The plug-in itself quietly keeps its settings when a chunk is
// damaged, as a host needs; a batch render must instead stop, so the tool checks every part.

#include <juce_core/juce_core.h>

#include <array>
#include <string>

namespace glimmerbox::render
{
struct PluginSettings
{
    bool enabled = true;
    std::array<double, 3> gains{}; // dbParam1..3
};

// The settings in `chunk`; throws CommandError naming `what` and the first problem found.
PluginSettings parseSettingsChunk (const juce::MemoryBlock& chunk, const std::string& what);

// The attribute names, indexed by band.
extern const char* const gainAttributeNames[3];
} // namespace glimmerbox::render

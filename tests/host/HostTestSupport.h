#pragma once

// Loading the built plug-in binary the way a JUCE-based host does. The process-wide JUCE set-up
// (message manager) belongs to the test environment registered in HostTestMain.cpp.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace glimmerbox_host
{
// The description a host's plug-in scan produces for the binary; fails the current test and
// returns an empty description if the scan finds nothing.
juce::PluginDescription scanPlugin();

// A new instance, created as a host does from the scanned description. Fails the current test
// and returns null if it cannot be created.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 44100.0, int blockSize = 512);

// The plug-in's parameter indices as a host sees them.
enum ParameterIndex
{
    enableIndex = 0,
    phase1Index = 1,
    phase2Index = 2,
    phase3Index = 3
};
} // namespace glimmerbox_host

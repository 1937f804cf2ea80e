#pragma once

// Running audio through the hosted plug-in: the render itself and the steady-sine measurement of
// its response.

#include "Analysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <vector>

namespace glimmerbox::render
{
class AudioFileWriter;
class HostedPlugin;
class RenderInput;
class ProgressBar;

struct RenderStats
{
    std::vector<LevelMeter> input;   // per channel
    std::vector<LevelMeter> output;  // per channel, of the values written to the file
    juce::int64 beyondFullScale = 0; // finite output samples beyond what the file's depth holds
    juce::int64 outputNotFinite = 0; // NaN or infinity in what the plug-in gave
    double seconds = 0.0;            // wall time
};

// Streams the whole input through the plug-in in blocks of blockSize frames into `writer`. The
// plug-in must be prepared for blockSize. Stops with a CommandError when `stop` becomes true.
RenderStats renderThroughPlugin (HostedPlugin& plugin, RenderInput& input, AudioFileWriter& writer, int blockSize,
                                 ProgressBar& progress, const std::atomic<bool>& stop);

struct ResponsePoint
{
    double frequency = 0.0;
    double measuredDb = 0.0;      // first channel
    double channelSpreadDb = 0.0; // largest difference between channels
    double predictedDb = 0.0;
};

// Plays a steady sine per measurement frequency through the prepared plug-in, with its current
// parameters, and compares the level that comes out with the transfer function's prediction.
std::vector<ResponsePoint> measureResponse (HostedPlugin& plugin, double sampleRate, int numChannels, int blockSize);
// The same at the given frequencies.
std::vector<ResponsePoint> measureResponseAt (HostedPlugin& plugin, double sampleRate, int numChannels, int blockSize,
                                              const std::vector<double>& frequencies);
} // namespace glimmerbox::render

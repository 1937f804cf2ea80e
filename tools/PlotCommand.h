#pragma once

// --plot: measures the hosted plug-in at the frequencies of a response figure and writes the figure.

#include <juce_core/juce_core.h>

#include <optional>

namespace glimmerbox::render
{
class HostedPlugin;
struct RenderOptions;

// Draws the settings in effect, or each --plot-curve setting in turn (which leaves the plug-in at
// the last one), at --rate, else at `renderRate` (the rate of the audio rendered in the same run),
// else at 48 kHz. Writes `target` whole or not at all and prints one line about it.
void writeResponsePlot (HostedPlugin& plugin, const RenderOptions& options, const juce::File& target,
                        std::optional<double> renderRate = std::nullopt);
} // namespace glimmerbox::render

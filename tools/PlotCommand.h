#pragma once

// --plot: measures the hosted plug-in at the frequencies of a response figure and writes the figure.

#include <juce_core/juce_core.h>

namespace glimmerbox::render
{
class HostedPlugin;
struct RenderOptions;

// Draws the settings in effect, or each --plot-curve setting in turn (which leaves the plug-in at
// the last one), at options.getPlotRate(). Writes `target` atomically and prints one line about it.
void writeResponsePlot (HostedPlugin& plugin, const RenderOptions& options, const juce::File& target);
} // namespace glimmerbox::render

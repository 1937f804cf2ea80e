#pragma once

// What glimmerbox-render prints: the plug-in, its parameters, levels and the measured response.

#include "Renderer.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace glimmerbox::render
{
class HostedPlugin;
struct RenderOptions;

void printPluginLine (const HostedPlugin& plugin);
// Enable and the three gains in effect, the gains with three decimals.
void printParameterLine (const HostedPlugin& plugin);
// A note for each --phaseN value the plug-in snapped to its 0.001 steps.
void printSnappedGains (const RenderOptions& options, const HostedPlugin& plugin);

// Everything --info shows. Asks the plug-in about layouts, so it changes its current layout.
void printHostView (HostedPlugin& plugin);

void printLevels (const RenderStats& stats);
void printResponse (const std::vector<ResponsePoint>& points);

// "-3.01" or "-inf", with a sign when `signed` is set.
juce::String formatDecibels (double decibels, int decimals, bool withSign = false);
} // namespace glimmerbox::render

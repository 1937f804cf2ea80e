#pragma once

// The magnitude response drawn as a standalone SVG figure: the transfer function of each setting
// as a line and the gains measured through the plug-in as dots. Pure (no plug-in, no files), so
// the drawing can be checked on its own.

#include "Analysis.h"

#include <string>
#include <vector>

namespace glimmerbox::render
{
// The fixed gain axis: every setting fits (the response stays within -1.6 and +15.8 dB), and
// figures of different settings compare at a glance.
constexpr double plotMinDecibels = -6.0;
constexpr double plotMaxDecibels = 18.0;
constexpr double plotMinFrequency = 20.0;
constexpr int plotNumMeasurements = 24;

struct MeasuredGain
{
    double frequency = 0.0;
    double decibels = 0.0;
};

struct PlotCurve
{
    std::string label;
    BandGains gains;
    bool enabled = true;
    std::vector<MeasuredGain> measured;
};

struct ResponsePlot
{
    std::string title;
    double sampleRate = 48000.0;
    std::vector<PlotCurve> curves;
};

// Where the response is measured for a plot: plotNumMeasurements frequencies spaced evenly on the
// log axis from plotMinFrequency to just below half the sample rate.
std::vector<double> plotMeasurementFrequencies (double sampleRate);

// "Enable On, Phase 1 0.300, Phase 2 0.000, Phase 3 1.000".
std::string describeSettings (const BandGains& gains, bool enabled);

// The whole SVG document.
std::string makeResponseSvg (const ResponsePlot& plot);
} // namespace glimmerbox::render

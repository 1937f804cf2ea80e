/*
 * Measures the hosted plug-in's magnitude response at the plot frequencies and writes it as an
 * SVG. Without plot curves in the options it measures one curve at the current settings; otherwise
 * it applies each setting in turn and measures after it. The SVG is written atomically, then one
 * console line reports the curve count, the rate and the largest gap from the predicted response.
 */
#include "PlotCommand.h"

#include "Console.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "ResponsePlot.h"

#include <cmath>
#include <cstdio>

namespace glimmerbox::render
{
namespace
{
// Measures the plug-in as it is set now.
PlotCurve measureCurve (HostedPlugin& plugin, const std::string& label, double sampleRate, int blockSize)
{
    auto& instance = plugin.getInstance();
    // At least one channel is used, even when the plug-in reports no inputs or outputs.
    const int numChannels = juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    // Each curve is prepared before measuring and released after, so every measurement starts from
    // a fresh prepare at the plot rate.
    instance.prepareToPlay (sampleRate, blockSize);
    const auto points =
        measureResponseAt (plugin, sampleRate, numChannels, blockSize, plotMeasurementFrequencies (sampleRate));
    instance.releaseResources();

    PlotCurve curve;
    // The gains are read back from the plug-in, not taken from the requested setting. The label
    // and the predicted curve therefore use what the plug-in reports.
    curve.gains = plugin.getGains();
    curve.enabled = plugin.isEnabled();
    curve.label = label.empty() ? describeSettings (curve.gains, curve.enabled) : label;
    for (const auto& point : points)
        curve.measured.push_back ({ point.frequency, point.measuredDb });
    return curve;
}

// Through the same path as --phaseN, so that each format's host delivers the values.
void setGains (HostedPlugin& plugin, const PlotCurveSetting& setting)
{
    RenderOptions gains;
    for (std::size_t band = 0; band < 3; ++band)
        gains.phases[band] = setting.gains[band];
    plugin.applyOptions (gains);
}

double largestDifference (const ResponsePlot& plot)
{
    // Starting at zero means a plot with no measured points reports 0 dB.
    double largest = 0.0;
    for (const auto& curve : plot.curves)
        for (const auto& point : curve.measured)
        {
            const double predicted =
                toDecibels (predictedMagnitude (point.frequency, plot.sampleRate, curve.gains, curve.enabled));
            // Measured -6.1 dB against a predicted -6.0 dB counts as 0.1.
            largest = std::max (largest, std::abs (point.decibels - predicted));
        }
    return largest;
}
} // namespace

void writeResponsePlot (HostedPlugin& plugin, const RenderOptions& options, const juce::File& target,
                        std::optional<double> renderRate)
{
    ResponsePlot plot;
    plot.sampleRate = options.getPlotRate (renderRate);
    const auto name = plugin.getInstance().getName().toStdString();

    if (options.plotCurves.empty())
    {
        plot.curves.push_back (measureCurve (plugin, {}, plot.sampleRate, options.blockSize));
        plot.title = name + " magnitude response: " + plot.curves[0].label;
    }
    else
    {
        for (const auto& setting : options.plotCurves)
        {
            // Each setting writes all three bands before its curve is measured, so no curve
            // depends on the one before it.
            setGains (plugin, setting);
            plot.curves.push_back (measureCurve (plugin, setting.label, plot.sampleRate, options.blockSize));
        }
        plot.title = name + " magnitude response";
    }

    const auto svg = makeResponseSvg (plot);
    // A failed write throws CommandError and leaves no partial SVG under the target's name.
    writeFileAtomically (target, juce::MemoryBlock (svg.data(), svg.size()));

    // snprintf truncates a very long path to fit the 1024-byte buffer instead of overflowing it.
    char line[1024];
    std::snprintf (line, sizeof (line),
                   "Plot:       %s: %zu curve%s at %g Hz, measured at %d frequencies (largest difference from the "
                   "transfer function %.3f dB)",
                   target.getFullPathName().toRawUTF8(), plot.curves.size(), plot.curves.size() == 1 ? "" : "s",
                   plot.sampleRate, plotNumMeasurements, largestDifference (plot));
    console::line (juce::String::fromUTF8 (line));
}
} // namespace glimmerbox::render

/*
 * Builds the response figure as one self-contained SVG string. makeResponseSvg draws background,
 * title, log-frequency and dB grids and axis labels, then one group per PlotCurve with its
 * predicted line and measured dots, and finally the legend on top. Axes maps Hz logarithmically
 * from plotMinFrequency to half the sample rate and dB linearly over
 * plotMinDecibels..plotMaxDecibels onto the fixed plot area, and coordinates pass through number
 * for two decimals. Curve i takes curveColour(i) both in its group and its legend row, which is
 * how the two match, and user text passes through escapeXml.
 */
#include "ResponsePlot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

namespace glimmerbox::render
{
namespace
{
constexpr double figureWidth = 760.0;
constexpr double figureHeight = 460.0;
// The plot area spans 64..732 horizontally and 52..392 vertically, leaving 68 units below for tick
// labels, the axis label and the note.
constexpr double areaLeft = 64.0;
constexpr double areaTop = 52.0;
constexpr double areaWidth = 668.0;
constexpr double areaHeight = 340.0;
// Grid lines start at plotMinDecibels and step by this amount, so the unity line appears only when
// a step lands exactly on 0 dB.
constexpr double decibelStep = 6.0;
// 400 segments, i.e. 401 points per predicted line.
constexpr int lineSegments = 400;

// Saturated mid-tone colours on the figure's own light background; they keep their contrast
// when the page around the figure is dark.
constexpr std::array<const char*, 6> curveColours = {
    "#1f63b4", "#c8371d", "#1d8a3a", "#8a3fb0", "#b8740a", "#0f8a8a"
};

// The colour of curve `index`: the six above, then hues spread by the golden angle at alternating
// lightness, so that every curve of a larger figure still has its own colour.
std::string curveColour (std::size_t index)
{
    // The first six curves use the fixed palette.
    if (index < curveColours.size())
        return curveColours[index];

    // e.g. index 6: 6 × 137.50776405 = 825.05, which mod 360 gives a hue of 105.05 degrees.
    const double hue = std::fmod (static_cast<double> (index) * 137.50776405, 360.0);
    // Even indices are darker (0.36), odd ones lighter (0.46).
    const double lightness = index % 2 == 0 ? 0.36 : 0.46;
    const double saturation = 0.7;
    // Standard HSL-to-RGB conversion; for lightness 0.36, chroma = 0.72 × 0.7 = 0.504.
    const double chroma = (1.0 - std::abs (2.0 * lightness - 1.0)) * saturation;
    // h picks one of six 60-degree sectors; index 6 gives h = 1.751, the second sector.
    const double h = hue / 60.0;
    const double x = chroma * (1.0 - std::abs (std::fmod (h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h < 1)
        r = chroma, g = x;
    else if (h < 2)
        r = x, g = chroma;
    else if (h < 3)
        g = chroma, b = x;
    else if (h < 4)
        g = x, b = chroma;
    else if (h < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    // For index 6: m = 0.36 - 0.252 = 0.108, x = 0.504 × 0.249 = 0.126, so r = 60, g = 156, b = 28
    // and the colour is "#3c9c1c".
    const double m = lightness - chroma / 2.0;
    const auto channel = [m] (double value) { return static_cast<int> (std::lround ((value + m) * 255.0)); };
    // '#', six hex digits and the terminator fill 8 bytes; each channel stays within 0..255
    // because lightness ± chroma/2 stays within 0..1.
    char text[8];
    std::snprintf (text, sizeof (text), "#%02x%02x%02x", channel (r), channel (g), channel (b));
    return text;
}

std::string number (double value)
{
    char text[32];
    // Tiny negative values round to "-0.00", which is replaced so no coordinate prints as negative
    // zero.
    std::snprintf (text, sizeof (text), "%.2f", value);
    std::string result (text);
    return result == "-0.00" ? "0.00" : result;
}

// Replaces the five XML special characters, so labels and titles can sit in both text content and
// attribute values.
std::string escapeXml (const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        switch (c)
        {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

struct Axes
{
    // The frequency at the right edge of the plot area.
    double maxFrequency;

    double x (double frequency) const
    {
        // plotMinFrequency maps to areaLeft and maxFrequency to areaLeft + areaWidth, and their
        // geometric mean lands in the middle; unlike y, x is not clamped, and the clip path hides
        // anything outside.
        return areaLeft +
               areaWidth * std::log (frequency / plotMinFrequency) / std::log (maxFrequency / plotMinFrequency);
    }

    // Gains beyond the axis stay on its edge rather than leaving the plot area.
    double y (double decibels) const
    {
        const double clamped = std::clamp (decibels, plotMinDecibels, plotMaxDecibels);
        // plotMaxDecibels maps to areaTop and plotMinDecibels to the bottom edge.
        return areaTop + areaHeight * (plotMaxDecibels - clamped) / (plotMaxDecibels - plotMinDecibels);
    }
};

std::string frequencyLabel (double frequency)
{
    // e.g. 2000 gives "2k", 2500 gives "2.5k" and 500 gives "500".
    if (frequency >= 1000.0)
    {
        const double kilo = frequency / 1000.0;
        char text[16];
        // An exact comparison, so only whole kilohertz drop the decimal.
        const bool whole = std::equal_to<double>() (kilo, std::floor (kilo));
        std::snprintf (text, sizeof (text), whole ? "%.0fk" : "%.1fk", kilo);
        return text;
    }
    char text[16];
    std::snprintf (text, sizeof (text), "%.0f", frequency);
    return text;
}

std::string decibelLabel (double decibels)
{
    char text[16];
    // Positive values get a "+", zero and negative ones do not: "+6", "0", "-12".
    std::snprintf (text, sizeof (text), decibels > 0.0 ? "+%.0f" : "%.0f", decibels);
    return text;
}

std::string line (double x1, double y1, double x2, double y2, const char* cssClass)
{
    return "<line class=\"" + std::string (cssClass) + "\" x1=\"" + number (x1) + "\" y1=\"" + number (y1) +
           "\" x2=\"" + number (x2) + "\" y2=\"" + number (y2) + "\"/>\n";
}

// extra is inserted unescaped, so callers pass finished attribute text that begins with a space.
std::string text (double x, double y, const std::string& content, const char* cssClass, const std::string& extra = {})
{
    return "<text class=\"" + std::string (cssClass) + "\" x=\"" + number (x) + "\" y=\"" + number (y) + "\"" + extra +
           ">" + escapeXml (content) + "</text>\n";
}

// Every 1-2-5 step of each decade is labelled; the other whole multiples get a faint line.
std::string frequencyGrid (const Axes& axes)
{
    std::string svg;
    // e.g. with a maximum of 24000 the decades are 10, 100, 1000 and 10000; in the last, only 10k
    // and 20k fall within range.
    for (double decade = 10.0; decade < axes.maxFrequency; decade *= 10.0)
    {
        for (int multiple = 1; multiple <= 9; ++multiple)
        {
            const double frequency = decade * multiple;
            if (frequency < plotMinFrequency || frequency > axes.maxFrequency)
                continue;

            const bool labelled = multiple == 1 || multiple == 2 || multiple == 5;
            const double x = axes.x (frequency);
            svg += line (x, areaTop, x, areaTop + areaHeight, labelled ? "grid" : "grid minor");
            if (labelled)
                svg += text (x, areaTop + areaHeight + 18.0, frequencyLabel (frequency), "tick x-tick",
                             " data-hz=\"" + number (frequency) + "\"");
        }
    }
    return svg;
}

std::string decibelGrid (const Axes& axes)
{
    std::string svg;
    // Steps of a whole number of dB keep the loop's sums exact, so the last line lands on
    // plotMaxDecibels when the range is a multiple of the step.
    for (double decibels = plotMinDecibels; decibels <= plotMaxDecibels; decibels += decibelStep)
    {
        const double y = axes.y (decibels);
        const bool unity = std::equal_to<double>() (decibels, 0.0);
        svg += line (areaLeft, y, areaLeft + areaWidth, y, unity ? "grid unity" : "grid");
        svg += text (areaLeft - 8.0, y + 4.0, decibelLabel (decibels), "tick y-tick",
                     " data-db=\"" + number (decibels) + "\"");
    }
    return svg;
}

std::string predictedLine (const Axes& axes, const PlotCurve& curve, double sampleRate)
{
    std::string points;
    for (int i = 0; i <= lineSegments; ++i)
    {
        // Log-spaced: i = 0 gives plotMinFrequency and i = lineSegments gives maxFrequency, the
        // right edge.
        const double frequency =
            plotMinFrequency * std::pow (axes.maxFrequency / plotMinFrequency, static_cast<double> (i) / lineSegments);
        // Values off the axis are held on its edge by Axes::y.
        const double decibels = toDecibels (predictedMagnitude (frequency, sampleRate, curve.gains, curve.enabled));
        points += (i == 0 ? "" : " ") + number (axes.x (frequency)) + "," + number (axes.y (decibels));
    }
    return "<polyline class=\"predicted\" points=\"" + points + "\"/>\n";
}

std::string measuredDots (const Axes& axes, const PlotCurve& curve)
{
    std::string svg = "<g class=\"measured\">\n";
    for (const auto& point : curve.measured)
    {
        // Skipped so that no NaN or infinite coordinate enters the SVG.
        if (! std::isfinite (point.decibels))
            continue;
        svg += "<circle cx=\"" + number (axes.x (point.frequency)) + "\" cy=\"" + number (axes.y (point.decibels)) +
               "\" r=\"3.5\"><title>" + number (point.frequency) + " Hz: " + number (point.decibels) +
               " dB</title></circle>\n";
    }
    return svg + "</g>\n";
}

std::string curves (const Axes& axes, const ResponsePlot& plot)
{
    // The clip path defined in makeResponseSvg keeps lines and dots inside the plot area.
    std::string svg = "<g clip-path=\"url(#plot-area)\">\n";
    for (std::size_t i = 0; i < plot.curves.size(); ++i)
    {
        const auto& curve = plot.curves[i];
        const std::string colour = curveColour (i);
        // Stroke and fill on the group are inherited by both the line and the dots; data-label and
        // data-settings carry the curve's description.
        svg += "<g class=\"curve\" stroke=\"" + colour + "\" fill=\"" + colour + "\" data-label=\"" +
               escapeXml (curve.label) + "\" data-settings=\"" +
               escapeXml (describeSettings (curve.gains, curve.enabled)) + "\">\n";
        svg += predictedLine (axes, curve, plot.sampleRate);
        svg += measuredDots (axes, curve);
        svg += "</g>\n";
    }
    return svg + "</g>\n";
}

// Top left, where every setting stays close to 0 dB and the plot is empty.
std::string legend (const ResponsePlot& plot)
{
    const double rowHeight = 18.0;
    const double x = areaLeft + 12.0;
    const double top = areaTop + 10.0;
    std::size_t longest = 0;
    for (const auto& curve : plot.curves)
        longest = std::max (longest, curve.label.size());

    // Width estimated from the longest label, e.g. 20 characters give 44 + 132 = 176 units.
    const double width = 44.0 + 6.6 * static_cast<double> (longest);
    // e.g. three curves give 3 × 18 + 8 = 62 units.
    const double height = rowHeight * static_cast<double> (plot.curves.size()) + 8.0;
    std::string svg = "<g class=\"legend\">\n<rect class=\"legend-box\" x=\"" + number (x) + "\" y=\"" + number (top) +
                      "\" width=\"" + number (width) + "\" height=\"" + number (height) + "\" rx=\"4\"/>\n";
    for (std::size_t i = 0; i < plot.curves.size(); ++i)
    {
        const std::string colour = curveColour (i);
        // Row centres: the first sits at top + 13, each next one 18 further down.
        const double y = top + 4.0 + rowHeight * (static_cast<double> (i) + 0.5);
        svg += "<g stroke=\"" + colour + "\" fill=\"" + colour + "\">\n";
        svg += "<line class=\"legend-line\" x1=\"" + number (x + 8.0) + "\" y1=\"" + number (y) + "\" x2=\"" +
               number (x + 32.0) + "\" y2=\"" + number (y) + "\"/>\n";
        svg += "<circle cx=\"" + number (x + 20.0) + "\" cy=\"" + number (y) + "\" r=\"3.5\"/>\n</g>\n";
        svg += text (x + 38.0, y + 4.0, plot.curves[i].label, "legend-text");
    }
    return svg + "</g>\n";
}

std::string styleSheet()
{
    // Class names here match those given by line, text and the curve and legend builders.
    return "<style>\n"
           "text { font-family: sans-serif; font-size: 12px; fill: #222222; }\n"
           ".title { font-size: 14px; font-weight: bold; }\n"
           ".note { font-size: 11px; fill: #555555; }\n"
           ".x-tick { text-anchor: middle; }\n"
           ".y-tick { text-anchor: end; }\n"
           ".axis-label { text-anchor: middle; }\n"
           ".nyquist { font-size: 11px; fill: #555555; }\n"
           ".background { fill: #ffffff; stroke: #c8c8c8; }\n"
           ".plot-area { fill: none; stroke: #888888; }\n"
           ".grid { stroke: #d6d6d6; stroke-width: 1; }\n"
           ".minor { stroke: #ececec; }\n"
           ".unity { stroke: #9a9a9a; }\n"
           ".predicted { fill: none; stroke-width: 2; stroke-linejoin: round; }\n"
           ".measured circle { stroke: #ffffff; stroke-width: 1; }\n"
           ".legend-box { fill: #ffffff; fill-opacity: 0.9; stroke: #c8c8c8; }\n"
           ".legend-line { stroke-width: 2; }\n"
           ".legend-text { fill: #222222; stroke: none; }\n"
           "</style>\n";
}
} // namespace

// e.g. at 48000 Hz the top point is 22800 Hz, with plotNumMeasurements points spaced
// logarithmically from plotMinFrequency.
std::vector<double> plotMeasurementFrequencies (double sampleRate)
{
    // The top point stays a little below Nyquist, where a sine of a whole number of periods
    // still fits the measurement window.
    const double top = 0.475 * sampleRate;
    std::vector<double> frequencies;
    for (int i = 0; i < plotNumMeasurements; ++i)
        frequencies.push_back (plotMinFrequency *
                               std::pow (top / plotMinFrequency, static_cast<double> (i) / (plotNumMeasurements - 1)));
    return frequencies;
}

std::string describeSettings (const BandGains& gains, bool enabled)
{
    // 96 bytes hold the text for gains in 0..1 with three decimals.
    char text[96];
    std::snprintf (text, sizeof (text), "Enable %s, Phase 1 %.3f, Phase 2 %.3f, Phase 3 %.3f", enabled ? "On" : "Off",
                   gains.phase1, gains.phase2, gains.phase3);
    return text;
}

std::string makeResponseSvg (const ResponsePlot& plot)
{
    // The axis ends at Nyquist, half the sample rate.
    const Axes axes{ plot.sampleRate / 2.0 };
    const double bottom = areaTop + areaHeight;

    char rateText[64];
    // %g drops trailing zeros: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
    std::snprintf (rateText, sizeof (rateText), "%g kHz", plot.sampleRate / 1000.0);
    const std::string note = "Lines: transfer function. Dots: gain measured through the plug-in with steady sines (" +
                             std::string (rateText) + ").";

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number (figureWidth) + "\" height=\"" + number (figureHeight) + "\" viewBox=\"0 0 " +
                      number (figureWidth) + " " + number (figureHeight) + "\">\n";
    svg += "<title>" + escapeXml (plot.title) + "</title>\n";
    svg += styleSheet();
    // The plot-area clip path that curves refers to by id.
    svg += "<defs><clipPath id=\"plot-area\"><rect x=\"" + number (areaLeft) + "\" y=\"" + number (areaTop) +
           "\" width=\"" + number (areaWidth) + "\" height=\"" + number (areaHeight) + "\"/></clipPath></defs>\n";
    // Offset by half a unit so the one-unit border stroke lies fully inside the figure.
    svg += "<rect class=\"background\" x=\"0.5\" y=\"0.5\" width=\"" + number (figureWidth - 1.0) + "\" height=\"" +
           number (figureHeight - 1.0) + "\" rx=\"6\"/>\n";
    svg += text (figureWidth / 2.0, 24.0, plot.title, "title", " text-anchor=\"middle\"");

    // The grids come before the plot-area frame, so the frame is drawn over them.
    svg += frequencyGrid (axes);
    svg += decibelGrid (axes);
    // The data- attributes record the axis ranges in the document.
    svg += "<rect class=\"plot-area\" x=\"" + number (areaLeft) + "\" y=\"" + number (areaTop) + "\" width=\"" +
           number (areaWidth) + "\" height=\"" + number (areaHeight) + "\" data-min-hz=\"" + number (plotMinFrequency) +
           "\" data-max-hz=\"" + number (axes.maxFrequency) + "\" data-min-db=\"" + number (plotMinDecibels) +
           "\" data-max-db=\"" + number (plotMaxDecibels) + "\"/>\n";

    svg += text (areaLeft + areaWidth / 2.0, bottom + 38.0, "Frequency (Hz)", "axis-label");
    // The axis ends at half the sample rate, where the response is last defined.
    char nyquistText[64];
    // e.g. 44100 Hz gives "Nyquist 22.05 kHz".
    std::snprintf (nyquistText, sizeof (nyquistText), "Nyquist %g kHz", plot.sampleRate / 2000.0);
    svg += text (areaLeft + areaWidth, bottom + 34.0, nyquistText, "nyquist",
                 " text-anchor=\"end\" data-hz=\"" + number (axes.maxFrequency) + "\"");
    // Rotated about its own anchor point, so the label reads bottom to top beside the axis.
    svg += text (18.0, areaTop + areaHeight / 2.0, "Gain (dB)", "axis-label",
                 " transform=\"rotate(-90 18 " + number (areaTop + areaHeight / 2.0) + ")\"");
    svg += text (areaLeft, figureHeight - 12.0, note, "note");

    svg += curves (axes, plot);
    // The legend comes last, so it is drawn on top of the curves.
    svg += legend (plot);
    return svg + "</svg>\n";
}
} // namespace glimmerbox::render

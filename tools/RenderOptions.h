#pragma once

// Command-line options of glimmerbox-render. Parsing is pure (no files are touched here), so the
// rules can be tested on their own.

#include "OutputFormat.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;
constexpr double defaultPlotRate = 48000.0;
// The sample rates the plug-in is run at, for files and for the --plot figure.
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

// One --plot-curve: the three gains (Enable on) and the legend's text.
struct PlotCurveSetting
{
    std::array<double, 3> gains{};
    std::string label; // empty: the settings themselves
};

struct RenderOptions
{
    // Gains given on the command line, indexed by band (0 = --phase1). Unset ones keep the
    // plug-in's value (its default, or what --state loaded).
    std::array<std::optional<double>, 3> phases;
    bool off = false;
    int blockSize = defaultBlockSize;
    std::optional<SampleDepth> depth; // --bits; unset: the input's depth

    std::string pluginPath;    // empty: the plug-in built next to this tool
    std::string stateFile;     // raw chunk to load before the options apply
    std::string saveStateFile; // raw chunk to write after the options applied
    std::string inputFile;     // "-": standard input; empty: none (the test signal with --test-signal)
    std::string outputFile;    // "-": standard output; empty: no render
    bool testSignal = false;   // render the built-in test signal into outputFile

    // Batch: every file given is an input, written under outputDir with its own name.
    std::vector<std::string> inputFiles;
    std::string outputDir; // empty: the single-file form
    bool force = false;    // let outputs replace existing files
    bool dither = true;    // TPDF dither when the output holds fewer bits than the input
    bool quiet = false;    // print nothing but errors and warnings

    std::string plotFile; // empty: no response plot
    std::vector<PlotCurveSetting> plotCurves;
    std::optional<double> plotRate;

    // --rate, else the rate of the audio rendered in the same run, else 48 kHz.
    double getPlotRate (std::optional<double> renderRate = std::nullopt) const
    {
        return plotRate ? *plotRate : renderRate.value_or (defaultPlotRate);
    }
    bool isBatch() const { return ! outputDir.empty(); }

    bool showHelp = false;
    bool showVersion = false;
    bool showInfo = false;

    bool wantsRender() const { return ! outputFile.empty(); }
    // True when no option sets a gain or the effect's state: the plug-in's defaults apply.
    bool setsNoGains() const { return ! off && ! phases[0] && ! phases[1] && ! phases[2] && stateFile.empty(); }
};

// The name that stands for standard input (as IN) or standard output (as OUT).
constexpr const char* standardStreamName = "-";

// Exit statuses: a command line the tool cannot run is a usage error, a run that fails a
// processing error; a stop by signal exits with 128 + the signal's number.
constexpr int exitProcessingError = 1;
constexpr int exitUsageError = 2;

struct ParseResult
{
    RenderOptions options;
    std::string error; // empty when the arguments are valid (a usage error otherwise)

    bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name.
ParseResult parseArguments (const std::vector<std::string>& arguments);

// A gain: a plain decimal number (no hex, no surrounding text or spaces), finite, within 0..1.
std::optional<double> parseGain (const std::string& text);

// A block size: a plain decimal integer within 1..maxBlockSize.
std::optional<int> parseBlockSize (const std::string& text);

// A --plot-curve value: "P1,P2,P3" or "P1,P2,P3:LABEL", each gain 0..1.
std::optional<PlotCurveSetting> parsePlotCurve (const std::string& text);

// A --rate value: a plain number of Hz within 8000..768000.
std::optional<double> parsePlotRate (const std::string& text);

std::string usageText();
} // namespace glimmerbox::render

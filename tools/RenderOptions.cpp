/*
 * Turns the command-line arguments into RenderOptions. parseArguments reads the arguments once,
 * sorting each into a file name, a flag or a value option; it rejects repeated and unknown options
 * and stores values through applyValueOption, which uses the public parsers for gains, block
 * sizes, plot curves and plot rates. After every argument is read, checkCombination checks the
 * options against each other and assigns the files to the batch, single-file or test-signal form.
 * Every check reports an error as a message string, where empty means success, and the first error
 * stops parsing. usageText returns the help text.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace glimmerbox::render
{
namespace
{
// Checks only which characters appear, not their order, so "1..2" or "1e" pass and are left for
// strtod to reject. It refuses what strtod would otherwise accept, such as leading spaces, "inf",
// "nan" and hex. With allowFraction false, only digits and signs are allowed.
bool isPlainDecimal (const std::string& text, bool allowFraction)
{
    if (text.empty())
        return false;

    bool sawDigit = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            sawDigit = true;
        else if (c == '+' || c == '-')
        {
            // A sign leads the number or its exponent.
            if (i != 0 && text[i - 1] != 'e' && text[i - 1] != 'E')
                return false;
        }
        else if (! allowFraction || (c != '.' && c != 'e' && c != 'E'))
            return false;
    }
    // A lone "+", "e" or "." fails here because it holds no digit.
    return sawDigit;
}

// Reads the whole text as a number; nullopt if anything is left over.
std::optional<double> parseDecimal (const std::string& text)
{
    // The character filter runs first, so strtod's wider syntax never applies.
    if (! isPlainDecimal (text, true))
        return std::nullopt;

    // errno is not read afterwards; an overflowing "1e999" comes back as infinity, which parseGain
    // and parsePlotRate reject with isfinite.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    // Catches text that passed the filter but is not one number, e.g. "1e" (strtod stops after
    // "1") or "1.2.3".
    if (end != text.c_str() + text.size())
        return std::nullopt;

    return value;
}

struct ValueOption
{
    const char* name;
    bool isGain;
};

// findValueOption looks only in this table, so an option that takes a value is accepted only if it
// is listed here.
const ValueOption valueOptions[] = {
    { "--phase1", true },  { "--phase2", true },      { "--phase3", true },      { "--block", false },
    { "--plugin", false }, { "--state", false },      { "--save-state", false }, { "--bits", false },
    { "--plot", false },   { "--plot-curve", false }, { "--rate", false },       { "--out-dir", false },
};

// The options that take no value and switch something on.
bool* findFlag (RenderOptions& options, const std::string& name)
{
    // Returns the field itself so that parseArguments can set it to true; --no-dither switches
    // something off and is handled separately.
    if (name == "--info")
        return &options.showInfo;
    if (name == "--off")
        return &options.off;
    if (name == "--force")
        return &options.force;
    if (name == "--test-signal")
        return &options.testSignal;
    if (name == "-q" || name == "--quiet")
        return &options.quiet;
    return nullptr;
}

// Options that may be given more than once, each adding one item.
bool isRepeatable (const std::string& name) { return name == "--plot-curve"; }

// Compares the last characters with ASCII letters folded to lower case, so extension must be given
// in lower case. "Plot.SVG" matches ".svg", but a name that is only ".svg" does not, because the
// name must be longer than the extension.
bool hasExtension (const std::string& fileName, const std::string& extension)
{
    if (fileName.size() <= extension.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
    {
        const char c = fileName[fileName.size() - extension.size() + i];
        if (static_cast<char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != extension[i])
            return false;
    }
    return true;
}

const ValueOption* findValueOption (const std::string& name)
{
    for (const auto& option : valueOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

std::string quoted (const std::string& text) { return "'" + text + "'"; }

// Stores one option's value; returns an error message or an empty string.
std::string applyValueOption (RenderOptions& options, const std::string& name, const std::string& value)
{
    if (name == "--block")
    {
        const auto blockSize = parseBlockSize (value);
        if (! blockSize)
            return "--block: " + quoted (value) + " is not a whole number from 1 to " + std::to_string (maxBlockSize);
        options.blockSize = *blockSize;
        return {};
    }

    if (name == "--bits")
    {
        const auto depth = parseDepth (value);
        if (! depth)
            return "--bits: " + quoted (value) + " is not one of 8, 16, 24, 32, float";
        options.depth = *depth;
        return {};
    }

    if (name.rfind ("--phase", 0) == 0)
    {
        // Only the three --phaseN names from the table reach this branch, so "--phase3" gives '3'
        // - '1' = 2, always 0..2.
        const auto band = static_cast<std::size_t> (name.back() - '1');
        // Parsing first as a plain number gives separate messages: "abc" is not a number, while
        // "1.5" or "1e999" is a number outside 0..1.
        if (! parseDecimal (value))
            return name + ": " + quoted (value) + " is not a number";
        const auto gain = parseGain (value);
        if (! gain)
            return name + ": " + quoted (value) + " is outside 0..1";
        options.phases[band] = *gain;
        return {};
    }

    if (name == "--plot-curve")
    {
        const auto curve = parsePlotCurve (value);
        if (! curve)
            return "--plot-curve: " + quoted (value) +
                   " is not three gains P1,P2,P3 (each 0..1), optionally followed by :LABEL";
        options.plotCurves.push_back (*curve);
        return {};
    }

    if (name == "--rate")
    {
        const auto rate = parsePlotRate (value);
        if (! rate)
            return "--rate: " + quoted (value) + " is not a sample rate from 8000 to 768000 Hz";
        options.plotRate = *rate;
        return {};
    }

    // Only the five path options get this far, so an empty value such as "--plot=" is reported
    // here for all of them.
    if (value.empty())
        return name + (name == "--out-dir" ? ": the folder name is empty" : ": the file name is empty");

    // Block, bits, phases, plot curve and rate returned above, so the final else handles only
    // --save-state.
    if (name == "--plugin")
        options.pluginPath = value;
    else if (name == "--plot")
        options.plotFile = value;
    else if (name == "--out-dir")
        options.outputDir = value;
    else if (name == "--state")
        options.stateFile = value;
    else
        options.saveStateFile = value;
    return {};
}

std::string checkPlotOptions (const RenderOptions& options, const std::vector<std::string>& files)
{
    // --plot-curve and --rate only shape the --plot figure, so without --plot each of them is an
    // error.
    if (options.plotFile.empty())
    {
        if (! options.plotCurves.empty())
            return "--plot-curve adds a curve to the --plot figure; no --plot is given";
        if (options.plotRate)
            return "--rate sets the sample rate of the --plot figure; no --plot is given";
        return {};
    }

    if (! hasExtension (options.plotFile, ".svg"))
        return "--plot " + quoted (options.plotFile) + ": the name must end in .svg";

    // setsGains is true if any --phaseN, --off, --state or --save-state was given, since each
    // curve fixes its own gains and these cannot be combined with it.
    const bool setsGains = options.off || options.phases[0] || options.phases[1] || options.phases[2] ||
                           ! options.stateFile.empty() || ! options.saveStateFile.empty();
    if (! options.plotCurves.empty() && (setsGains || ! files.empty()))
        return "--plot-curve sets the gains of each curve itself; it takes no --phaseN, --off, --state, "
               "--save-state or files";
    return {};
}

std::string checkBatch (RenderOptions& options, const std::vector<std::string>& files)
{
    // The batch form needs named input files, because each output is named after its input; this
    // is why an empty name and "-" are refused.
    if (files.empty())
        return "--out-dir needs at least one input file";
    for (const auto& file : files)
    {
        if (file.empty())
            return "a file name is empty";
        if (file == standardStreamName)
            return "--out-dir names each output after its input; standard input ('-') has no name";
    }
    if (options.testSignal)
        return "--test-signal renders into one OUT; it takes no --out-dir";
    if (! options.plotCurves.empty())
        return "--plot-curve sets the gains of each curve itself; it takes no --phaseN, --off, --state, "
               "--save-state or files";

    // The files are stored only once every check has passed.
    options.inputFiles = files;
    return {};
}

// The single-file forms: IN OUT, or --test-signal OUT. A lone name is never taken for OUT: it is
// far more likely to be a file the user meant to render than one to overwrite.
std::string assignFiles (RenderOptions& options, const std::vector<std::string>& files)
{
    if (options.testSignal)
    {
        if (files.size() != 1)
            return "--test-signal renders the built-in test signal into OUT: give OUT and no IN";
        options.outputFile = files[0];
        return {};
    }

    if (files.size() > 2)
        return "too many files: give IN OUT, or IN... --out-dir DIR (see --help)";
    if (files.size() == 1)
        return "one file given (" + quoted (files[0]) +
               "): name both IN and OUT (IN OUT), or give --test-signal OUT to render the built-in test signal";
    if (files.size() == 2)
    {
        if (files[1] == standardStreamName && files[0] != standardStreamName && files[0] == files[1])
            return "IN and OUT are the same";
        // "- -" is accepted here and reads standard input and writes standard output.
        options.inputFile = files[0];
        options.outputFile = files[1];
    }
    return {};
}

// The checks run in a fixed order. --info comes first, because it takes almost nothing else. Then
// the plot options, then the batch form, then the single-file forms. Options that only make sense
// with an output file are checked after the files are assigned, because only then is outputFile
// known.
std::string checkCombination (RenderOptions& options, const std::vector<std::string>& files)
{
    if (options.showInfo)
    {
        if (! files.empty() || ! options.saveStateFile.empty() || ! options.plotFile.empty() || options.isBatch() ||
            options.testSignal)
            return "--info only prints; it takes no files, --test-signal, --save-state, --plot or --out-dir";
        return {};
    }

    if (const auto error = checkPlotOptions (options, files); ! error.empty())
        return error;

    if (options.isBatch())
        return checkBatch (options, files);

    for (const auto& file : files)
        if (file.empty())
            return "a file name is empty";

    if (const auto error = assignFiles (options, files); ! error.empty())
        return error;

    // For example, "--phase1 0.3" with no files reaches here and is refused, because nothing would
    // be written.
    if (options.outputFile.empty() && options.saveStateFile.empty() && options.plotFile.empty())
        return "nothing to do: give IN OUT, --test-signal OUT, IN... --out-dir DIR, --plot FILE or "
               "--save-state FILE (see --help)";

    if (options.outputFile.empty())
    {
        if (options.depth)
            return "--bits sets the depth of an output file; none is named";
        // dither is true unless --no-dither was given, so this catches that option alone.
        if (! options.dither)
            return "--no-dither concerns an output file; none is named";
        if (options.force)
            return "--force lets OUT replace an existing file; no OUT is named";
    }

    // The state and plot files are opened by name, so "-" is refused for them; it means standard
    // input or output only as IN or OUT.
    if (options.saveStateFile == standardStreamName || options.plotFile == standardStreamName ||
        options.stateFile == standardStreamName)
        return "'-' stands for standard input or output only as IN or OUT";

    return {};
}
} // namespace

std::optional<double> parseGain (const std::string& text)
{
    const auto value = parseDecimal (text);
    if (! value || ! std::isfinite (*value) || *value < 0.0 || *value > 1.0)
        return std::nullopt;

    // "-0" parses to -0.0, which passes the range check because -0.0 < 0.0 is false; comparing
    // equal to 0.0 turns it into +0.0.
    return std::equal_to<double>() (*value, 0.0) ? 0.0 : *value; // no negative zero
}

std::optional<PlotCurveSetting> parsePlotCurve (const std::string& text)
{
    // Splits at the first colon only, so the label may itself contain colons; without a colon,
    // substr takes the whole text.
    const auto colon = text.find (':');
    const std::string numbers = text.substr (0, colon);

    PlotCurveSetting curve;
    std::size_t start = 0;
    for (std::size_t band = 0; band < 3; ++band)
    {
        const auto comma = numbers.find (',', start);
        // Requires a comma after the first and second gains and none after the third. "0.3,0.5"
        // fails at band 2 for lack of a comma, and "1,0,0,0" fails because band 2 finds one.
        if ((band < 2) != (comma != std::string::npos))
            return std::nullopt;

        const auto gain =
            parseGain (numbers.substr (start, comma == std::string::npos ? std::string::npos : comma - start));
        if (! gain)
            return std::nullopt;
        curve.gains[band] = *gain;
        // After band 2, comma is npos and comma + 1 wraps to 0, but start is not used again.
        start = comma + 1;
    }

    // "0.3,0.5,0.7:soft" gives gains 0.3, 0.5, 0.7 and the label "soft"; "0,0,0:" gives an empty
    // label.
    if (colon != std::string::npos)
        curve.label = text.substr (colon + 1);
    return curve;
}

std::optional<double> parsePlotRate (const std::string& text)
{
    const auto value = parseDecimal (text);
    // Fractional rates such as 44100.5 pass; only the range given by minSampleRate and
    // maxSampleRate and finiteness are checked.
    if (! value || ! std::isfinite (*value) || *value < minSampleRate || *value > maxSampleRate)
        return std::nullopt;
    return *value;
}

std::optional<int> parseBlockSize (const std::string& text)
{
    // isPlainDecimal allows a leading sign, so "-5" is refused here explicitly, while "+512" is
    // accepted.
    if (! isPlainDecimal (text, false) || text[0] == '-')
        return std::nullopt;

    errno = 0;
    char* end = nullptr;
    const long value = std::strtol (text.c_str(), &end, 10);
    // errno catches values too large for long; "0" fails the lower bound.
    if (errno != 0 || end != text.c_str() + text.size() || value < 1 || value > maxBlockSize)
        return std::nullopt;

    return static_cast<int> (value);
}

ParseResult parseArguments (const std::vector<std::string>& arguments)
{
    ParseResult result;
    auto& options = result.options;
    std::vector<std::string> files;
    std::set<std::string> seen;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];

        // After "--", every argument is a file, so a name starting with '-' can be given as "--
        // -take.wav". An empty argument and "-" are always files.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == standardStreamName)
        {
            files.push_back (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // --help and --version return at once, ahead of the duplicate check, so errors elsewhere
        // on the line are not reported.
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
            return result;
        }

        if (argument == "--version")
        {
            options.showVersion = true;
            return result;
        }

        // "--phase1=0.3" gives the name "--phase1" and the value "0.3"; without '=', the name is
        // the whole argument.
        const auto equals = argument.find ('=');
        const std::string name = argument.substr (0, equals);

        // Repeats are detected by name, so "--phase1 0.2 --phase1=0.3" is refused, while
        // --plot-curve may repeat.
        if (! seen.insert (name).second && ! isRepeatable (name))
        {
            result.error = name + " is given twice";
            return result;
        }

        // A flag written with a value, such as "--off=1", skips this block, is not found in the
        // value table, and is reported as unknown.
        if (equals == std::string::npos)
        {
            if (auto* flag = findFlag (options, name))
            {
                *flag = true;
                continue;
            }
            if (name == "--no-dither")
            {
                options.dither = false;
                continue;
            }
        }

        if (findValueOption (name) == nullptr)
        {
            result.error = "unknown option " + quoted (argument) + " (see --help)";
            return result;
        }

        std::string value;
        if (equals != std::string::npos)
            value = argument.substr (equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
        {
            result.error = name + " needs a value";
            return result;
        }

        result.error = applyValueOption (options, name, value);
        if (! result.ok())
            return result;
    }

    // The combination checks run only after every argument is read, so options and files may come
    // in any order.
    result.error = checkCombination (options, files);
    return result;
}

std::string usageText()
{
    // The limits written in this text are literals, not the constants the parsers use, so each
    // must be changed together with its constant.
    return R"(Usage: glimmerbox-render [options] IN OUT
       glimmerbox-render [options] --test-signal OUT
       glimmerbox-render [options] IN... --out-dir DIR
       glimmerbox-render [options] --plot FILE.svg
       glimmerbox-render [options] --save-state FILE
       glimmerbox-render [options] --info
       glimmerbox-render --version

Renders an audio file through the Glimmerbox plug-in (VST2, VST3, LV2 or CLAP), loaded as a host
loads it, and writes OUT at the input's sample rate and channel count, in the format its extension
names: .wav, .flac, .aif or .aiff. IN may be WAV (up to 32-bit float), AIFF, FLAC or Ogg Vorbis,
mono or stereo, at 8 kHz to 768 kHz; a file holding less audio than its header announces is
refused. '-' as IN reads standard input, as OUT writes a WAV file to standard output (the report
then goes to standard error); a FIFO or a device such as /dev/null as OUT gets a WAV stream.
A lone file name is an error, never taken for OUT: --test-signal OUT renders the built-in test
signal (48 kHz stereo float: an impulse, a 20 Hz..20 kHz sine sweep and noise bursts).

Options:
  --phase1 G, --phase2 G, --phase3 G
                     band gains, 0..1 in steps of 0.001 (phase1 = lowest band, phase3 = highest)
  --off              switch the enhancer off (Enable = Off)
  --test-signal      render the built-in test signal into OUT (no IN)
  --force            replace OUT, or files in the --out-dir folder, if they exist (otherwise
                     they are kept and the render is refused)
  --bits D           output depth: 8, 16, 24, 32 (integer) or float (default: the input's;
                     WAV holds all of them, AIFF 8/16/24, FLAC 16/24)
  --no-dither        round to a smaller depth without dither (by default a depth smaller than
                     the input's, or integers from float, get TPDF dither of one step)
  --block N          frames per processing block, 1..65536 (default 512)
  --plugin PATH      the plug-in to load (a VST2 .so, a .clap file, a .vst3 or an .lv2 bundle);
                     without it the first that exists of ~/.vst/Glimmerbox.so and
                     PREFIX/lib/vst/Glimmerbox.so (this tool being PREFIX/bin/glimmerbox-render);
                     a tool run from its build tree then takes the plug-in built with it
  --state FILE       load a saved plug-in state (the raw chunk a host stores) first; a state
                     that is damaged or that the plug-in does not take is an error.
                     Gain and --off options apply after it
  --save-state FILE  write the plug-in's state chunk once the parameters are set
                     (works without rendering)
  --out-dir DIR      render every IN into DIR (created if missing) under its own name, all
                     through one loaded plug-in, started afresh for each file; a file that
                     fails is reported and the others still render (exit status 1 if any failed)
  --plot FILE.svg    draw the magnitude response of the settings in effect: the transfer
                     function as a line, the gain measured through the plug-in as dots
  --plot-curve P1,P2,P3[:LABEL]
                     draw this setting instead (Enable on); repeat for several curves in one
                     figure. Takes no --phaseN, --off, --state, --save-state or files
  --rate HZ          sample rate of the --plot figure, 8000..768000 (default: the rate of the
                     audio rendered in the same run, else 48000)
  --info             print what a host sees of the plug-in and exit
  -q, --quiet        print nothing but errors and warnings (no report, no progress bar)
  --version          print the version and exit
  -h, --help         print this help and exit

Without gain options or --state the plug-in's own defaults apply (Enable on, all gains 0,
which passes audio unchanged; the tool says so). With the effect off or all gains 0, integer
output of the input's depth (8, 16 or 24 bits) is bit for bit the input: dither is added only
when the depth is reduced. The plug-in works in 32-bit float, so 32-bit integer samples keep
24 significant bits: those within +-2^24 come back exact, larger ones to within half a float
step. Samples beyond full scale are clipped in integer files and kept in float ones; NaN and
infinite input samples are counted and their first position named; all are reported. WAV and
AIFF tags of IN (the ones the framework reads) are kept in an output of the same format; tags
that cannot be carried (FLAC tags, tags into another format) are named in a note.

An existing OUT is kept unless --force is given. OUT is written as an unnamed file in its
folder, synced to disk and only then given its name, so an interrupted or killed render, a
crash or a power cut never leaves a partial file (where the file system has no unnamed files,
a hidden temporary file is renamed instead; SIGKILL or a crash can leave that behind). OUT
must differ from IN. Ctrl-C, TERM or a closed terminal stop the render with exit status
128 + the signal number.

Exit status: 0 success; 1 a processing error (unreadable input, a failed write, a refused
output, any file of a batch failing); 2 a usage error (the command line); 128 + N stopped
by signal N.

Examples:
  glimmerbox-render --phase1 0.3 --phase2 0.5 --phase3 0.7 song.wav song-enhanced.wav
  glimmerbox-render --phase3 1 --block 256 in.flac out.flac
  glimmerbox-render --phase3 0.5 --bits 16 in24.wav out16.wav
  cat take1.wav | glimmerbox-render --phase2 0.4 - - | aplay
  glimmerbox-render --phase1 0.3 --phase2 0.5 --phase3 0.7 --test-signal demo.wav
  glimmerbox-render --phase2 0.25 --off --save-state soft.chunk
  glimmerbox-render --state soft.chunk --info
  glimmerbox-render --phase3 0.6 stems/*.wav --out-dir rendered
  glimmerbox-render --phase1 0.3 --phase2 0.5 --phase3 0.7 --plot response.svg
)";
}
} // namespace glimmerbox::render

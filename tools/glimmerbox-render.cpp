// glimmerbox-render: renders audio through the Glimmerbox plug-in (VST2, VST3, LV2 or CLAP), loaded
// the way a host loads it, and reports what the plug-in did. See usageText() in RenderOptions.cpp
// for the command line.

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "BatchRender.h"
#include "CommandError.h"
#include "Console.h"
#include "OutputFile.h"
#include "PlotCommand.h"
#include "PluginHost.h"
#include "PluginSearch.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Report.h"

#include <climits>
#include <cstdlib>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace
{
using namespace glimmerbox::render;

// Printed together with GLIMMERBOX_VERSION for --version.
constexpr const char* programName = "glimmerbox-render";
// These role strings serve both as message text and as the key stored in
// NamedFile::mayBeReplacedBy. requireDistinct compares the keys as pointers, so each role must be
// passed as this same constant.
constexpr const char* saveStateRole = "--save-state file";
constexpr const char* plotRole = "--plot file";

// Set by the signal handler. The render loop and the batch render are given it directly, and
// throwIfStopped reads it between the larger steps of run.
std::atomic<bool> stopRequested{ false };
// Remembers which signal arrived, so that main can exit with 128 plus its number.
volatile std::sig_atomic_t stopSignal = 0;

// Only records the request and does not exit. The work then unwinds through its own error path, so
// outputs are finished or dropped the usual way.
void requestStop (int signalNumber)
{
    stopSignal = signalNumber;
    stopRequested.store (true);
}

// Closing the terminal (HUP), Ctrl-C (INT) and kill (TERM) all stop the render the same way, so
// that the temporary output is removed; a closed pipe on stdout must not kill it half-way either.
void installSignalHandlers()
{
    for (const int signalNumber : { SIGHUP, SIGINT, SIGTERM })
        std::signal (signalNumber, requestStop);
    // With SIGPIPE ignored, a write to a closed pipe fails with an error that the writer reports,
    // instead of ending the process.
    std::signal (SIGPIPE, SIG_IGN);
}

// Turns a stop request into an ordinary CommandError. main then reports "interrupted", but the
// exit status is still taken from the signal.
void throwIfStopped()
{
    if (stopRequested.load())
        throw CommandError ("interrupted");
}

// Keeps JUCE's hosting chatter ("Attempting to load VST...") out of the tool's output.
struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// Installs the logger for its own lifetime and clears it on exit, so the logger object must
// outlive it. In main, the logger is declared before this guard.
struct ScopedLogger
{
    explicit ScopedLogger (juce::Logger& logger) { juce::Logger::setCurrentLogger (&logger); }
    ~ScopedLogger() { juce::Logger::setCurrentLogger (nullptr); }
};

void printLine (const juce::String& text) { console::line (text); }

// A command line that names something the tool cannot do: exit status 2, like a parse error.
struct UsageError : CommandError
{
    using CommandError::CommandError;
};

// A file checked by requireDistinct, together with the role used to name it in errors.
struct NamedFile
{
    const char* role;
    juce::File file;
    const char* mayBeReplacedBy = nullptr; // the one output allowed to update this file
};

// Every path the command line names, resolved and checked before any audio is read or the plug-in
// is loaded. An empty optional means the option was not given.
struct ResolvedFiles
{
    juce::File plugin;
    std::optional<juce::File> input, state, saveState, plot, outputFolder;
    bool standardInput = false;
    std::optional<OutputTarget> output;
    FileFormat outputFormat = FileFormat::wav;
};

// Nothing written may replace anything read, nor the other output; the one exception is a state
// file updated in place (--state S ... --save-state S), which is read completely before it is written.
void requireDistinct (const std::vector<NamedFile>& reads, const std::vector<NamedFile>& writes)
{
    // Checks each output against every input, then against each later output, so every pair is
    // checked once. For example, --plot x --save-state x fails with "--plot file and --save-state
    // file are the same file".
    for (std::size_t i = 0; i < writes.size(); ++i)
    {
        // A read may be replaced only by the write whose role is its mayBeReplacedBy pointer. This
        // holds only for --state when the other file is --save-state.
        for (const auto& read : reads)
            if (read.mayBeReplacedBy != writes[i].role && refersToSameFile (writes[i].file, read.file))
                throw CommandError (std::string (writes[i].role) + " '" +
                                    writes[i].file.getFullPathName().toStdString() + "' is the " + read.role +
                                    "; refusing to overwrite it");

        for (std::size_t j = i + 1; j < writes.size(); ++j)
            if (refersToSameFile (writes[i].file, writes[j].file))
                throw CommandError (std::string (writes[i].role) + " and " + writes[j].role + " are the same file");
    }
}

// VST2 and CLAP plug-ins are files; VST3 and LV2 plug-ins are bundles, i.e. folders.
juce::File resolvePlugin (const std::string& path)
{
    namespace hosting = glimmerbox::hosting;
    // A relative path is taken from the current working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    const auto format = hosting::formatOfPath (folder);
    // A bundle folder of a format that uses folders is resolved to its real path, following
    // symbolic links. If that fails, or if the path is not a folder, it is handled as an ordinary
    // file.
    if ((format == hosting::PluginFormat::vst3 || format == hosting::PluginFormat::lv2) && folder.isDirectory())
    {
        char resolved[PATH_MAX];
        if (realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::File (juce::String::fromUTF8 (resolved));
    }
    return resolveInputFile (path, "plug-in");
}

// The format of OUT: what its extension names; WAV for standard output and for FIFOs and devices
// named without one, since those cannot be gone back to as FLAC and AIFF writers do.
FileFormat chooseOutputFormat (const std::string& name, const OutputTarget& target)
{
    // An empty optional means the extension names no known format.
    const auto format = formatForFileName (name);
    // A stream with no extension or a .wav extension is written as WAV. A stream with a .flac or
    // .aiff extension is a usage error, and so is a regular file with an unknown extension.
    if (target.isStream())
    {
        if (format && *format != FileFormat::wav)
            throw UsageError ("output " + target.describe() +
                              " is not a regular file, and only WAV can be written "
                              "to a stream (FLAC and AIFF writers go back to the start of the file)");
        return FileFormat::wav;
    }
    if (! format)
        throw UsageError ("output '" + name + "': the name must end in one of " + knownOutputExtensions() +
                          " (the format is chosen by the extension)");
    return *format;
}

ResolvedFiles resolveFiles (const RenderOptions& options)
{
    ResolvedFiles files;
    // Without a plug-in path, the default search chooses one.
    const std::string pluginPath = options.pluginPath.empty() ? findDefaultPlugin() : options.pluginPath;
    files.plugin = resolvePlugin (pluginPath);

    std::vector<NamedFile> reads{ { "plug-in", files.plugin } };
    std::vector<NamedFile> writes;

    if (options.inputFile == standardStreamName)
    {
        files.standardInput = true;
        // Standard input is entered under its descriptor path so that the distinctness check can
        // compare it with the outputs.
        reads.push_back ({ "input", juce::File ("/proc/self/fd/0") });
    }
    else if (! options.inputFile.empty())
    {
        files.input = resolveInputFile (options.inputFile, "input");
        reads.push_back ({ "input", *files.input });
    }
    if (! options.stateFile.empty())
    {
        files.state = resolveInputFile (options.stateFile, "state file");
        // The --state file may be replaced only by --save-state, so updating a state file in place
        // passes requireDistinct.
        reads.push_back ({ "--state file", *files.state, saveStateRole });
    }
    if (! options.outputFile.empty())
    {
        files.output = resolveOutputTarget (options.outputFile, "output");
        files.outputFormat = chooseOutputFormat (options.outputFile, *files.output);
        // An existing regular file stops the run here, before anything is loaded or rendered,
        // unless --force is given.
        if (files.output->kind == OutputTarget::Kind::regularFile && files.output->exists() && ! options.force)
            throw CommandError ("output " + files.output->describe() +
                                " exists; give --force to replace it (it was left as it is)");
        // Audio is never sent to a terminal. This is a usage error, so the exit status is
        // exitUsageError.
        if (files.output->kind == OutputTarget::Kind::standardOutput && isatty (STDOUT_FILENO))
            throw UsageError ("OUT '-' writes the audio to standard output, which is a terminal: redirect it to "
                              "a file or a pipe");
        writes.push_back ({ "output", files.output->file });
    }
    if (! options.saveStateFile.empty())
    {
        files.saveState = resolveOutputFile (options.saveStateFile, saveStateRole);
        writes.push_back ({ saveStateRole, *files.saveState });
    }
    if (! options.plotFile.empty())
    {
        files.plot = resolveOutputFile (options.plotFile, plotRole);
        writes.push_back ({ plotRole, *files.plot });
    }

    // Runs only after every path has been resolved, so a clash is reported before any work starts.
    requireDistinct (reads, writes);
    if (options.isBatch())
        files.outputFolder = prepareOutputFolder (options.outputDir);
    return files;
}

// Only called when both an input and an output exist, since the error message dereferences
// files.output.
SampleDepth chooseOutputDepth (const RenderOptions& options, const ResolvedFiles& files, const RenderInput& input)
{
    const auto choice = chooseDepth (files.outputFormat, input.getDepth(), options.depth);
    if (! choice.error.empty())
        throw CommandError ("output " + files.output->describe() + ": " + choice.error);
    return choice.depth;
}

void printClippingWarning (const RenderStats& stats, SampleDepth depth)
{
    if (stats.beyondFullScale == 0)
        return;

    const auto count = juce::String (stats.beyondFullScale);
    if (depth.isFloat)
        console::warning (count +
                          " output samples lie beyond full scale (0 dBFS); the float file keeps them, but they clip "
                          "when played or converted to integers");
    else
        console::warning (count + " output samples went beyond full scale and were clipped in the " +
                          juce::String (describeDepth (depth)) + " file");
}

// NaN and infinity have no level: they are counted, and the levels are those of the other samples.
void printNotFiniteWarnings (const RenderStats& stats, double sampleRate, SampleDepth depth)
{
    // A firstFrame of -1 means no channel has reported a NaN or infinity. The earliest frame
    // across channels wins, and a tie keeps the lower channel because the test is strict. For
    // example, if channel 0 first fails at frame 500 and channel 1 at frame 200, the warning names
    // frame 200, right.
    juce::int64 count = 0, firstFrame = -1;
    int firstChannel = 0;
    for (std::size_t channel = 0; channel < stats.input.size(); ++channel)
    {
        const auto& meter = stats.input[channel];
        count += meter.getNumNotFinite();
        if (meter.getFirstNotFinite() >= 0 && (firstFrame < 0 || meter.getFirstNotFinite() < firstFrame))
        {
            firstFrame = meter.getFirstNotFinite();
            firstChannel = static_cast<int> (channel);
        }
    }
    if (count > 0)
        console::warning (juce::String (count) + " input samples are NaN or infinite, the first at frame " +
                          juce::String (firstFrame) + " (" +
                          juce::String (static_cast<double> (firstFrame) / sampleRate, 3) + " s" +
                          (stats.input.size() > 1 ? juce::String (firstChannel == 0 ? ", left" : ", right") : "") +
                          "); the levels count only the finite samples");

    if (stats.outputNotFinite > 0)
        console::warning (juce::String (stats.outputNotFinite) + " output samples are NaN or infinite" +
                          (depth.isFloat ? "; the float file keeps them"
                                         : "; the integer file holds silence for NaN and full scale for infinity"));
}

// Printed only after the output has been committed, so a run that fails or is stopped prints no
// output line.
void printRenderReport (const RenderInput& input, const OutputTarget& target, FileFormat format, SampleDepth depth,
                        bool dithered, const RenderOptions& options, const RenderStats& stats,
                        const std::vector<ResponsePoint>& response)
{
    const double sampleRate = input.getSampleRate();
    const auto where = target.kind == OutputTarget::Kind::standardOutput ? juce::String ("standard output")
                                                                         : target.file.getFullPathName();
    printLine ("Output:     " + where + ": " + formatName (format) + ", " + juce::String (sampleRate, 0) + " Hz, " +
               describeChannels (input.getNumChannels()) + ", " + juce::String (describeDepth (depth)));
    if (dithered)
        printLine ("Dither:     TPDF, one " + juce::String (describeDepth (depth)) + " step, since the input is " +
                   juce::String (describeDepth (input.getDepth())) + " (--no-dither rounds without it)");
    printLine ("Rendered " + juce::String (input.getNumFrames()) + " frames in blocks of " +
               juce::String (options.blockSize) + " in " + juce::String (stats.seconds, 2) + " s");
    printLevels (stats);
    printClippingWarning (stats, depth);
    printNotFiniteWarnings (stats, sampleRate, depth);
    printResponse (response);
}

void renderToOutput (HostedPlugin& plugin, RenderInput& input, const OutputTarget& target, FileFormat format,
                     SampleDepth depth, const RenderOptions& options)
{
    const double sampleRate = input.getSampleRate();
    const int numChannels = input.getNumChannels();
    const int blockSize = options.blockSize;

    // Streams skip the size limit because nothing is written back to their header. For regular
    // files, the format, depth and channel count decide whether the frames fit.
    if (! target.isStream() && ! fitsInOneFile (format, depth, numChannels, input.getNumFrames()))
        throw CommandError ("output " + target.describe() + ": " + std::to_string (input.getNumFrames()) +
                            " frames do not fit in a " + describeDepth (depth) + " " + formatName (format) +
                            " file (4 GiB); write FLAC or a WAV of another depth");

    AudioFileWriter::Settings settings;
    settings.format = format;
    settings.sampleRate = sampleRate;
    settings.numChannels = numChannels;
    settings.depth = depth;
    // Dither is used only when it was not turned off and the output depth is lower than the input
    // depth.
    settings.dither = options.dither && reducesDepth (input.getDepth(), depth);

    // A regular file is written whole or not at all; a stream (standard output, a FIFO, a device)
    // as the audio comes.
    std::optional<AtomicOutputFile> file;
    std::unique_ptr<juce::OutputStream> stream;
    std::shared_ptr<WriteStatus> status;
    int streamDescriptor = -1;
    // A stream is opened on its own descriptor and gets a fresh WriteStatus, and the writer is
    // told the frame count in advance. Only a regular file is given the input's metadata.
    if (target.isStream())
    {
        streamDescriptor = openStreamTarget (target);
        status = std::make_shared<WriteStatus>();
        stream = std::make_unique<DescriptorOutputStream> (streamDescriptor, status);
        settings.streamedFrames = input.getNumFrames();
    }
    else
    {
        file.emplace (target.file);
        stream = file->openStream();
        status = file->getStatus();
        settings.metadata = input.getMetadataFor (format);
    }
    // Closes only descriptors above standard output, so fd 1 itself is never closed here. A failed
    // close is recorded in the status. Setting the descriptor to -1 makes a second call do
    // nothing, which matters because both the normal path and the catch block call it.
    const auto closeStream = [&streamDescriptor, &status]
    {
        if (streamDescriptor > STDOUT_FILENO && close (streamDescriptor) != 0)
            status->note (errno);
        streamDescriptor = -1;
    };

    try
    {
        // The writer takes ownership of the stream. Any failure from here on reaches the catch
        // block, which closes the descriptor.
        AudioFileWriter writer (std::move (stream), status, target.describe(), settings);

        auto& instance = plugin.getInstance();
        // The instance is prepared once for both the render and the response measurement, and is
        // released only after both are done.
        instance.prepareToPlay (sampleRate, blockSize);

        ProgressBar progress ("Rendering");
        const auto stats = renderThroughPlugin (plugin, input, writer, blockSize, progress, stopRequested);
        const auto response = measureResponse (plugin, sampleRate, numChannels, blockSize);
        instance.releaseResources();

        // finish runs before the close, and the status is checked after the close, so an error
        // from either one fails the run.
        writer.finish();
        closeStream();
        if (status->failed())
            throw CommandError ("cannot write " + target.describe() + ": " + status->reason());
        // The stop check comes after the stream is closed but before the commit, so an interrupted
        // render never becomes the output file.
        throwIfStopped();
        // Only --force lets the commit replace an existing file, in line with the existence check
        // in resolveFiles.
        if (file && options.force)
            file->commit();
        else if (file)
            file->commitWithoutReplacing();

        printRenderReport (input, target, format, depth, settings.dither, options, stats, response);
    }
    catch (...)
    {
        // The descriptor is closed on every failure path, and the exception then continues to main
        // unchanged.
        closeStream();
        throw;
    }
}

// Compares exactly, so any nonzero gain, however small, counts as set.
bool allGainsZero (const HostedPlugin& plugin)
{
    const auto gains = plugin.getGains();
    const std::equal_to<> same;
    return same (gains.phase1, 0.0) && same (gains.phase2, 0.0) && same (gains.phase3, 0.0);
}

// The plug-in's defaults change nothing; someone who forgot the gains should not have to compare
// files to find out.
void printNoGainNote()
{
    printLine ("Note:       no gain option was given: all gains are 0, so the output equals the input "
               "(set them with --phase1, --phase2, --phase3 or --state)");
}

// Renders every input of a batch; returns the exit code (1 if any file failed).
int runBatch (HostedPlugin& plugin, const RenderOptions& options, const ResolvedFiles& files)
{
    // These files are passed to renderBatch. The input isn't added: a batch takes its inputs from
    // options.inputFiles.
    std::vector<juce::File> protectedFiles{ files.plugin };
    if (options.setsNoGains() && plugin.isEnabled() && allGainsZero (plugin))
        printNoGainNote();
    for (const auto& file : { files.state, files.saveState, files.plot })
        if (file)
            protectedFiles.push_back (*file);

    const auto result = renderBatch (plugin, options, *files.outputFolder, protectedFiles, stopRequested,
                                     [] (const std::string& message) { console::error (message); });

    printLine ("Batch:      " + juce::String (result.rendered) + " of " +
               juce::String (static_cast<int> (options.inputFiles.size())) + " files rendered into " +
               files.outputFolder->getFullPathName() +
               (result.failed > 0 ? ", " + juce::String (result.failed) + " failed" : juce::String()));
    // The run succeeds only if every file in the batch rendered.
    return result.failed > 0 ? 1 : 0;
}

// Every check on files and formats happens before the plug-in is loaded. restoreState runs before
// applyOptions, so whatever applyOptions sets is applied on top of the loaded state.
int run (const RenderOptions& options)
{
    const auto files = resolveFiles (options);

    std::optional<RenderInput> input;
    if (files.input)
        input = RenderInput::openFile (*files.input);
    else if (files.standardInput)
        input = RenderInput::openStandardInput();
    else if (options.testSignal)
        input = RenderInput::makeTestSignal();

    std::optional<SampleDepth> outputDepth;
    if (input && files.output)
        outputDepth = chooseOutputDepth (options, files, *input);

    // With no input, as for --info, a batch or a plot on its own, the plug-in is loaded at 48000
    // Hz.
    const double sampleRate = input ? input->getSampleRate() : 48000.0;
    HostedPlugin plugin (files.plugin, sampleRate, options.blockSize);
    if (input)
        plugin.setChannelLayout (input->getNumChannels());

    std::vector<juce::String> stateNotes;
    if (files.state)
        stateNotes = plugin.restoreState (readStateChunkFile (*files.state),
                                          "state file '" + files.state->getFullPathName().toStdString() + "'");
    plugin.applyOptions (options);
    throwIfStopped();

    // --info prints the host view and returns before anything is rendered, plotted or saved.
    if (options.showInfo)
    {
        printHostView (plugin);
        return 0;
    }

    printPluginLine (plugin);
    printParameterLine (plugin);
    printSnappedGains (options, plugin);
    if (files.state)
        printLine ("State:      loaded " + files.state->getFullPathName());
    for (const auto& note : stateNotes)
        printLine ("Note:       " + note);

    std::optional<juce::MemoryBlock> stateToSave;
    // The chunk is taken before any rendering, but it is written only at the end, after the
    // render, batch and plot have all succeeded.
    if (files.saveState)
        stateToSave = plugin.getStateChunk();

    if (input && files.output)
    {
        printLine ("Input:      " + input->getDescription());
        if (options.setsNoGains() && plugin.isEnabled() && allGainsZero (plugin))
            printNoGainNote();
        const auto lostTags = input->getTagsNotCarried (files.outputFormat, files.output->isStream());
        if (! lostTags.isEmpty())
            printLine ("Note:       the input's tags are not carried into " +
                       juce::String (files.output->isStream() ? "a stream"
                                     : files.outputFormat == FileFormat::flac
                                         ? "a FLAC file (this tool writes no FLAC tags)"
                                         : "a file of another format") +
                       ": " + lostTags.joinIntoString (", "));
        // Only reached when both an input and an output exist, which is the same condition under
        // which outputDepth was set.
        renderToOutput (plugin, *input, *files.output, files.outputFormat, *outputDepth, options);
    }

    int exitCode = 0;
    // A batch can run in the same call as a single render. Its failures set the exit code to 1
    // without throwing.
    if (options.isBatch())
        exitCode = runBatch (plugin, options, files);

    if (files.plot)
    {
        throwIfStopped();
        // A figure made beside a render shows the response at the rate the audio was rendered at.
        writeResponsePlot (plugin, options, *files.plot,
                           input ? std::optional<double> (input->getSampleRate()) : std::nullopt);
    }

    // Written last, so a failure anywhere earlier leaves the previous state file as it was,
    // including when it is the --state file read at the start.
    if (stateToSave)
    {
        writeFileAtomically (*files.saveState, *stateToSave);
        printLine ("Saved state: " + files.saveState->getFullPathName() + " (" + juce::String (stateToSave->getSize()) +
                   " bytes)");
    }
    return exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    // The program name is left out, so arguments holds only the options.
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseArguments (arguments);

    // Parse errors, --help and --version are handled before signal handlers are installed and
    // before JUCE is initialised.
    if (! parsed.ok())
    {
        console::error (parsed.error);
        return exitUsageError;
    }

    if (parsed.options.showHelp)
    {
        std::fputs (usageText().c_str(), stdout);
        return 0;
    }

    if (parsed.options.showVersion)
    {
        std::printf ("%s %s\n", programName, GLIMMERBOX_VERSION);
        return 0;
    }

    // With the audio on standard output, the report goes to standard error.
    console::configure (parsed.options.quiet, parsed.options.outputFile == standardStreamName);
    // --quiet also turns off the progress bar.
    ProgressBar::setAllowed (! parsed.options.quiet);
    // Installed before run, so a signal at any point, including during loading, sets
    // stopRequested.
    installSignalHandlers();

    int exitCode = 0;
    try
    {
        // The scoped objects are destroyed in reverse order: the logger is detached first, then
        // destroyed, and JUCE is shut down last.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        QuietLogger logger;
        ScopedLogger scopedLogger (logger);
        exitCode = run (parsed.options);
    }
    catch (const UsageError& e)
    {
        // This handler must come before the std::exception one, because UsageError derives from
        // CommandError and would otherwise be caught there.
        console::error (e.what());
        exitCode = exitUsageError;
    }
    catch (const std::exception& e)
    {
        console::error (e.what());
        exitCode = exitProcessingError;
    }

    // A stop by signal exits as shells expect: 128 + the signal's number (130 after Ctrl-C).
    if (stopRequested.load() && stopSignal != 0)
        return 128 + stopSignal;
    return exitCode;
}

// glimmerbox-render: renders audio through the Glimmerbox VST2 binary, loaded the way a host loads
// it, and reports what the plug-in did. See usageText() in RenderOptions.cpp for the command line.

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "BatchRender.h"
#include "CommandError.h"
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
#include <csignal>
#include <cstdio>
#include <optional>

namespace
{
using namespace glimmerbox::render;

constexpr const char* programName = "glimmerbox-render";
constexpr const char* saveStateRole = "--save-state file";
constexpr const char* plotRole = "--plot file";

std::atomic<bool> stopRequested{ false };
volatile std::sig_atomic_t stopSignal = 0;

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
    std::signal (SIGPIPE, SIG_IGN);
}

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

struct ScopedLogger
{
    explicit ScopedLogger (juce::Logger& logger) { juce::Logger::setCurrentLogger (&logger); }
    ~ScopedLogger() { juce::Logger::setCurrentLogger (nullptr); }
};

void printLine (const juce::String& text) { std::printf ("%s\n", text.toRawUTF8()); }

int printError (std::string message)
{
    for (auto& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf (stderr, "%s: error: %s\n", programName, message.c_str());
    return 1;
}

struct NamedFile
{
    const char* role;
    juce::File file;
    const char* mayBeReplacedBy = nullptr; // the one output allowed to update this file
};

struct ResolvedFiles
{
    juce::File plugin;
    std::optional<juce::File> input, state, output, saveState, plot, outputFolder;
};

// Nothing written may replace anything read, nor the other output; the one exception is a state
// file updated in place (--state S ... --save-state S), which is read completely before it is written.
void requireDistinct (const std::vector<NamedFile>& reads, const std::vector<NamedFile>& writes)
{
    for (std::size_t i = 0; i < writes.size(); ++i)
    {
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

// A VST2 binary is a file; VST3 and LV2 plug-ins are bundles, i.e. folders.
juce::File resolvePlugin (const std::string& path)
{
    namespace hosting = glimmerbox::hosting;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    if (hosting::formatOfPath (folder) != hosting::PluginFormat::vst2 && folder.isDirectory())
    {
        char resolved[PATH_MAX];
        if (realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::File (juce::String::fromUTF8 (resolved));
    }
    return resolveInputFile (path, "plug-in");
}

ResolvedFiles resolveFiles (const RenderOptions& options)
{
    ResolvedFiles files;
    const std::string pluginPath = options.pluginPath.empty() ? findDefaultPlugin() : options.pluginPath;
    files.plugin = resolvePlugin (pluginPath);

    std::vector<NamedFile> reads{ { "plug-in", files.plugin } };
    std::vector<NamedFile> writes;

    if (! options.inputFile.empty())
    {
        files.input = resolveInputFile (options.inputFile, "input");
        reads.push_back ({ "input", *files.input });
    }
    if (! options.stateFile.empty())
    {
        files.state = resolveInputFile (options.stateFile, "state file");
        reads.push_back ({ "--state file", *files.state, saveStateRole });
    }
    if (! options.outputFile.empty())
    {
        files.output = resolveOutputFile (options.outputFile, "output");
        writes.push_back ({ "output", *files.output });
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

    requireDistinct (reads, writes);
    if (options.isBatch())
        files.outputFolder = prepareOutputFolder (options.outputDir);
    return files;
}

SampleDepth chooseOutputDepth (const RenderOptions& options, const RenderInput& input)
{
    const auto format = *formatForFileName (options.outputFile);
    const auto choice = chooseDepth (format, input.getDepth(), options.depth);
    if (! choice.error.empty())
        throw CommandError ("output '" + options.outputFile + "': " + choice.error);
    return choice.depth;
}

void printClippingWarning (const RenderStats& stats, SampleDepth depth)
{
    if (stats.beyondFullScale == 0)
        return;

    const auto count = juce::String (stats.beyondFullScale);
    if (depth.isFloat)
        printLine ("Warning: " + count +
                   " output samples lie beyond full scale (0 dBFS); the float file keeps them, but they clip when "
                   "played or converted to integers");
    else
        printLine ("Warning: " + count + " output samples went beyond full scale and were clipped in the " +
                   juce::String (describeDepth (depth)) + " file");
}

void renderToFile (HostedPlugin& plugin, RenderInput& input, const juce::File& target, FileFormat format,
                   SampleDepth depth, int blockSize)
{
    const double sampleRate = input.getSampleRate();
    const int numChannels = input.getNumChannels();

    if (! fitsInOneFile (format, depth, numChannels, input.getNumFrames()))
        throw CommandError ("output '" + target.getFullPathName().toStdString() + "': " +
                            std::to_string (input.getNumFrames()) + " frames do not fit in a " + describeDepth (depth) +
                            " " + formatName (format) + " file (4 GiB); write FLAC or a WAV of another depth");

    AtomicOutputFile output (target);
    AudioFileWriter writer (output.openStream(), format, sampleRate, numChannels, depth, input.getMetadataFor (format));

    auto& instance = plugin.getInstance();
    instance.prepareToPlay (sampleRate, blockSize);

    ProgressBar progress ("Rendering");
    const auto stats = renderThroughPlugin (plugin, input, writer, blockSize, progress, stopRequested);
    const auto response = measureResponse (plugin, sampleRate, numChannels, blockSize);
    instance.releaseResources();

    writer.finish();
    throwIfStopped();
    output.commit();

    printLine ("Output:     " + target.getFullPathName() + ": " + formatName (format) + ", " +
               juce::String (sampleRate, 0) + " Hz, " + describeChannels (numChannels) + ", " +
               juce::String (describeDepth (depth)));
    printLine ("Rendered " + juce::String (input.getNumFrames()) + " frames in blocks of " + juce::String (blockSize) +
               " in " + juce::String (stats.seconds, 2) + " s");
    printLevels (stats);
    printClippingWarning (stats, depth);
    printResponse (response);
}

// Renders every input of a batch; returns the exit code (1 if any file failed).
int runBatch (HostedPlugin& plugin, const RenderOptions& options, const ResolvedFiles& files)
{
    std::vector<juce::File> protectedFiles{ files.plugin };
    for (const auto& file : { files.state, files.saveState, files.plot })
        if (file)
            protectedFiles.push_back (*file);

    const auto result = renderBatch (plugin, options, *files.outputFolder, protectedFiles, stopRequested,
                                     [] (const std::string& message) { printError (message); });

    printLine ("Batch:      " + juce::String (result.rendered) + " of " +
               juce::String (static_cast<int> (options.inputFiles.size())) + " files rendered into " +
               files.outputFolder->getFullPathName() +
               (result.failed > 0 ? ", " + juce::String (result.failed) + " failed" : juce::String()));
    return result.failed > 0 ? 1 : 0;
}

int run (const RenderOptions& options)
{
    const auto files = resolveFiles (options);

    std::optional<RenderInput> input;
    if (files.input)
        input = RenderInput::openFile (*files.input);
    else if (options.wantsRender())
        input = RenderInput::makeTestSignal();

    std::optional<SampleDepth> outputDepth;
    if (input && files.output)
        outputDepth = chooseOutputDepth (options, *input);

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
    if (files.saveState)
        stateToSave = plugin.getStateChunk();

    if (input && files.output)
    {
        printLine ("Input:      " + input->getDescription());
        if (input->hasMetadata() && input->getMetadataFor (*formatForFileName (options.outputFile)).size() == 0)
            printLine ("Note:       the input's tags are not carried into a file of another format");
        renderToFile (plugin, *input, *files.output, *formatForFileName (options.outputFile), *outputDepth,
                      options.blockSize);
    }

    int exitCode = 0;
    if (options.isBatch())
        exitCode = runBatch (plugin, options, files);

    if (files.plot)
    {
        throwIfStopped();
        writeResponsePlot (plugin, options, *files.plot);
    }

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
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseArguments (arguments);

    if (! parsed.ok())
        return printError (parsed.error);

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

    installSignalHandlers();

    int exitCode = 0;
    try
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        QuietLogger logger;
        ScopedLogger scopedLogger (logger);
        exitCode = run (parsed.options);
    }
    catch (const std::exception& e)
    {
        exitCode = printError (e.what());
    }

    // A stop by signal exits as shells expect: 128 + the signal's number (130 after Ctrl-C).
    if (stopRequested.load() && stopSignal != 0)
        return 128 + stopSignal;
    return exitCode;
}

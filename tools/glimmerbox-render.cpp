// glimmerbox-render: renders audio through the Glimmerbox VST2 binary, loaded the way a host loads
// it, and reports what the plug-in did. See usageText() in RenderOptions.cpp for the command line.

#include "AudioSource.h"
#include "CommandError.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Report.h"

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

std::atomic<bool> stopRequested{ false };

void requestStop (int) { stopRequested.store (true); }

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
    std::optional<juce::File> input, state, output, saveState;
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

ResolvedFiles resolveFiles (const RenderOptions& options)
{
    ResolvedFiles files;
    const std::string pluginPath = options.pluginPath.empty() ? GLIMMERBOX_DEFAULT_PLUGIN : options.pluginPath;
    files.plugin = resolveInputFile (pluginPath, "plug-in");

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

    requireDistinct (reads, writes);
    return files;
}

void renderToFile (HostedPlugin& plugin, RenderInput& input, const juce::File& target, int blockSize)
{
    const double sampleRate = input.getSampleRate();
    const int numChannels = input.getNumChannels();
    const auto depth = input.getOutputDepth();

    AtomicOutputFile output (target);
    auto writer = createWavWriter (output.openStream(), sampleRate, numChannels, depth);

    auto& instance = plugin.getInstance();
    instance.prepareToPlay (sampleRate, blockSize);

    ProgressBar progress ("Rendering");
    const auto stats = renderThroughPlugin (plugin, input, *writer, blockSize, progress, stopRequested);
    const auto response = measureResponse (plugin, sampleRate, numChannels, blockSize);
    instance.releaseResources();

    writer.reset(); // completes the WAV header
    const auto dataBytes = input.getNumFrames() * numChannels * (depth.bitsPerSample / 8);
    if (output.getTemporary().getSize() < dataBytes)
        throw CommandError ("writing '" + target.getFullPathName().toStdString() + "' failed (disk full?)");
    output.commit();

    printLine ("Output:     " + target.getFullPathName() + ": WAV, " + juce::String (sampleRate, 0) + " Hz, " +
               describeChannels (numChannels) + ", " + describeDepth (depth));
    printLine ("Rendered " + juce::String (input.getNumFrames()) + " frames in blocks of " + juce::String (blockSize) +
               " in " + juce::String (stats.seconds, 2) + " s");
    printLevels (stats);
    if (! depth.isFloat && stats.clippedSamples > 0)
        printLine ("Warning: " + juce::String (stats.clippedSamples) +
                   " output samples went beyond full scale and were clipped in the " + describeDepth (depth) + " file");
    printResponse (response);
}

int run (const RenderOptions& options)
{
    const auto files = resolveFiles (options);

    std::optional<RenderInput> input;
    if (files.input)
        input = RenderInput::openFile (*files.input);
    else if (options.wantsRender())
        input = RenderInput::makeTestSignal();

    const double sampleRate = input ? input->getSampleRate() : 48000.0;
    HostedPlugin plugin (files.plugin, sampleRate, options.blockSize);
    if (input)
        plugin.setChannelLayout (input->getNumChannels());

    if (files.state)
        plugin.loadStateChunk (readStateChunkFile (*files.state));
    plugin.applyOptions (options);

    if (options.showInfo)
    {
        printHostView (plugin);
        return 0;
    }

    printPluginLine (plugin);
    printParameterLine (plugin);
    if (files.state)
        printLine ("State:      loaded " + files.state->getFullPathName());

    std::optional<juce::MemoryBlock> stateToSave;
    if (files.saveState)
        stateToSave = plugin.getStateChunk();

    if (input && files.output)
    {
        printLine ("Input:      " + input->getDescription());
        renderToFile (plugin, *input, *files.output, options.blockSize);
    }

    if (stateToSave)
    {
        writeFileAtomically (*files.saveState, *stateToSave);
        printLine ("Saved state: " + files.saveState->getFullPathName() + " (" + juce::String (stateToSave->getSize()) +
                   " bytes)");
    }
    return 0;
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

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    try
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        QuietLogger logger;
        ScopedLogger scopedLogger (logger);
        return run (parsed.options);
    }
    catch (const std::exception& e)
    {
        return printError (e.what());
    }
}

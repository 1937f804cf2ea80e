/*
 * Renders a list of input files one after another through one hosted plug-in into an output
 * folder, each output keeping its input's file name and taking its format from that name's
 * extension. renderBatch builds one Batch, weights the shared progress bar by input size, then
 * calls renderFile for each input in order. renderFile plans the job (name, format, clash and
 * overwrite checks), chooses a depth, resets the plug-in between files, writes through an
 * AtomicOutputFile and prints a summary line. A failing file is counted and reported and the loop
 * goes on, unless the stop flag is set, which ends the whole batch. Across files the Batch keeps
 * the claimed output paths and whether the plug-in has already rendered.
 */
#include "BatchRender.h"

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "CommandError.h"
#include "FileNames.h"
#include "OutputFile.h"
#include "Console.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Report.h"

#include <cstdio>
#include <map>
#include <unistd.h>

namespace glimmerbox::render
{
namespace
{
struct Job
{
    std::string given; // the name on the command line
    juce::File input;
    juce::File output;
    FileFormat format = FileFormat::wav;
};

// Holds references to the plug-in, the options and the stop flag, so it must not outlive them;
// renderBatch keeps it local.
class Batch
{
public:
    Batch (HostedPlugin& hostedPlugin, const RenderOptions& renderOptions, const juce::File& outputFolder,
           const std::vector<juce::File>& filesToKeep, const std::atomic<bool>& stopFlag) :
        plugin (hostedPlugin),
        options (renderOptions), folder (outputFolder), protectedFiles (filesToKeep), stop (stopFlag),
        progress ("Rendering")
    {
    }

    // The progress bar advances by each file's share of the bytes of all inputs.
    void setWeights()
    {
        // Each input weighs its size in bytes, at least 1, so that an empty or unreadable file
        // still has a share and the total is never zero. Example: inputs of 3 MB and 1 MB take
        // 0.75 and 0.25 of the bar.
        for (const auto& name : options.inputFiles)
            weights.push_back (static_cast<double> (juce::jmax (juce::int64 (1), toAbsolute (name).getSize())));
        for (const double weight : weights)
            totalWeight += weight;
    }

    void renderFile (std::size_t index)
    {
        // Planning comes first, so name, clash and overwrite errors are raised before the input is
        // opened.
        const auto job = planJob (options.inputFiles[index]);
        auto input = RenderInput::openFile (job.input);
        const auto choice = chooseDepth (job.format, input.getDepth(), options.depth);
        if (! choice.error.empty())
            throw CommandError ("output " + quotedPath (job.output) + ": " + choice.error);
        if (! fitsInOneFile (job.format, choice.depth, input.getNumChannels(), input.getNumFrames()))
            throw CommandError ("output " + quotedPath (job.output) + " would not fit in one " +
                                formatName (job.format) + " file (4 GiB)");

        // The plug-in keeps its filter memory; only a fresh instance starts from silence.
        if (pluginHasRendered)
            plugin.resetInstance (input.getSampleRate(), options.blockSize);
        plugin.setChannelLayout (input.getNumChannels());

        AtomicOutputFile output (job.output);
        AudioFileWriter::Settings settings;
        settings.format = job.format;
        settings.sampleRate = input.getSampleRate();
        settings.numChannels = input.getNumChannels();
        settings.depth = choice.depth;
        settings.metadata = input.getMetadataFor (job.format);
        // Dither only when asked for and the chosen depth holds fewer bits than the input's.
        settings.dither = options.dither && reducesDepth (input.getDepth(), choice.depth);
        AudioFileWriter writer (output.openStream(), output.getStatus(), quotedPath (job.output), settings);

        auto& instance = plugin.getInstance();
        instance.prepareToPlay (input.getSampleRate(), options.blockSize);
        // Set before rendering, so that even a render that throws leads to a reset before the next
        // file.
        pluginHasRendered = true;
        const auto stats = renderThroughPlugin (plugin, input, writer, options.blockSize, progress, stop);
        instance.releaseResources();

        // The stop check follows finish, so an interrupted render is never committed.
        writer.finish();
        if (stop.load())
            throw CommandError ("interrupted");
        if (options.force)
            output.commit();
        else
            output.commitWithoutReplacing();

        console::line (prefix (index) + juce::String (job.given) + " -> " + job.output.getFullPathName() + ": " +
                       summarise (input, choice.depth, stats, settings.dither) +
                       describeLostTags (input.getTagsNotCarried (job.format, false)));
    }

    juce::String prefix (std::size_t index) const
    {
        // Example: index 0 of 12 inputs gives "[1/12] ".
        return "[" + juce::String (static_cast<int> (index) + 1) + "/" +
               juce::String (static_cast<int> (options.inputFiles.size())) + "] ";
    }

    ProgressBar& getProgress() { return progress; }
    double startOf (std::size_t index) const
    {
        // Sums the weights of the earlier inputs: with weights 2, 1, 1, file 2 starts at 3/4 and
        // is 1/4 wide.
        double start = 0.0;
        for (std::size_t i = 0; i < index; ++i)
            start += weights[i];
        return start / totalWeight;
    }
    double widthOf (std::size_t index) const { return weights[index] / totalWeight; }

private:
    Job planJob (const std::string& given)
    {
        Job job;
        job.given = given;
        job.input = resolveInputFile (given, "input");

        // The name as given: a link keeps its own name.
        const auto name = toAbsolute (given).getFileName();
        const auto format = formatForFileName (name.toStdString());
        if (! format)
            throw CommandError ("the output keeps the input's name, and '" + name.toStdString() +
                                "' does not end in one of " + knownOutputExtensions() +
                                ", the formats this tool writes");
        job.format = *format;

        const auto path = folder.getChildFile (name);
        // Keyed by full output path: a second input of the same name from another folder fails,
        // naming the first; a claim stays even if its file later fails.
        const auto [earlier, isNew] = claimed.emplace (path.getFullPathName().toStdString(), given);
        if (! isNew)
            throw CommandError ("output " + quotedPath (path) + " is also the output of '" + earlier->second +
                                "'; two inputs have the same name");

        // The link test also catches a link whose target is gone, so its name is not silently
        // replaced without --force.
        if ((path.exists() || path.isSymbolicLink()) && ! options.force)
            throw CommandError ("output " + quotedPath (path) + " exists; give --force to replace it");

        job.output = resolveOutputFile (path.getFullPathName().toStdString(), "output");
        // Checked even with --force: no output may be the input or any protected file.
        if (refersToSameFile (job.output, job.input))
            throw CommandError ("output " + quotedPath (job.output) + " is the input; refusing to overwrite it");
        for (const auto& file : protectedFiles)
            if (refersToSameFile (job.output, file))
                throw CommandError ("output " + quotedPath (job.output) +
                                    " is a file this run reads or writes; refusing to overwrite it");
        return job;
    }

    static juce::String describeLostTags (const juce::StringArray& names)
    {
        // Example: ", tags not carried: ARTIST, TITLE".
        return names.isEmpty() ? juce::String() : ", tags not carried: " + names.joinIntoString (", ");
    }

    static juce::String summarise (const RenderInput& input, SampleDepth depth, const RenderStats& stats, bool dithered)
    {
        double peak = 0.0;
        for (const auto& meter : stats.output)
            peak = juce::jmax (peak, meter.getPeak());

        auto text = juce::String (input.getSampleRate(), 0) + " Hz, " + describeChannels (input.getNumChannels()) +
                    ", " + juce::String (describeDepth (depth)) + ", " +
                    juce::String (static_cast<double> (input.getNumFrames()) / input.getSampleRate(), 3) + " s, peak " +
                    formatDecibels (toDecibels (peak), 2) + " dBFS";
        if (dithered)
            text << ", dithered";
        // Float outputs keep samples beyond full scale; integer outputs have had them clipped, and
        // the wording says which.
        if (stats.beyondFullScale > 0)
            text << ", " << juce::String (stats.beyondFullScale)
                 << (depth.isFloat ? " samples beyond full scale (kept)" : " samples clipped");
        juce::int64 notFinite = 0;
        // Non-finite samples are counted on the input meters, not the output.
        for (const auto& meter : stats.input)
            notFinite += meter.getNumNotFinite();
        if (notFinite > 0)
            text << ", " << juce::String (notFinite) << " input samples NaN or infinite";
        return text;
    }

    HostedPlugin& plugin;
    const RenderOptions& options;
    juce::File folder;
    std::vector<juce::File> protectedFiles;
    const std::atomic<bool>& stop;
    ProgressBar progress;
    std::vector<double> weights;
    double totalWeight = 0.0;
    std::map<std::string, std::string> claimed; // output path -> the input that claimed it
    bool pluginHasRendered = false;
};
} // namespace

juce::File prepareOutputFolder (const std::string& path)
{
    const auto folder = toAbsolute (path);
    const auto what = "--out-dir " + quotedPath (folder);
    // A path that is a file is refused; a missing folder is created with its parents.
    if (folder.existsAsFile())
        throw CommandError (what + " is a file, not a folder");
    if (! folder.isDirectory())
    {
        const auto result = folder.createDirectory();
        if (result.failed())
            throw CommandError (what + " cannot be created: " + result.getErrorMessage().toStdString());
    }
    // Write and search permission are both needed to create files in the folder.
    if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        throw CommandError (what + ": no permission to write in it");
    return folder;
}

BatchResult renderBatch (HostedPlugin& plugin, const RenderOptions& options, const juce::File& folder,
                         const std::vector<juce::File>& protectedFiles, const std::atomic<bool>& stop,
                         const std::function<void (const std::string&)>& reportError)
{
    Batch batch (plugin, options, folder, protectedFiles, stop);
    batch.setWeights();

    BatchResult result;
    for (std::size_t i = 0; i < options.inputFiles.size(); ++i)
    {
        // Checked before each file; a stop during a file is rethrown by the handler below, so an
        // interruption is never counted as a failure.
        if (stop.load())
            throw CommandError ("interrupted");

        // Gives this file its share of the bar, so progress within the file maps onto that span.
        batch.getProgress().setSpan (batch.startOf (i), batch.widthOf (i));
        try
        {
            batch.renderFile (i);
            ++result.rendered;
        }
        catch (const std::exception& e)
        {
            if (stop.load())
                throw;
            // Ends the bar's line before the failure line and the error are printed.
            batch.getProgress().finish();
            ++result.failed;
            console::line (batch.prefix (i) + juce::String (options.inputFiles[i]) + ": failed");
            reportError (options.inputFiles[i] + ": " + e.what());
        }
    }
    return result;
}
} // namespace glimmerbox::render

#pragma once

// The plug-in as a host sees it: loaded from its VST2 binary, VST3 bundle or LV2 bundle through
// JUCE's hosting classes, or from its CLAP file through our own CLAP host, with its buses,
// parameters and state chunk reached only through the host-side interface of its format.

#include "Analysis.h"
#include "PluginFormats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerbox::render
{
struct RenderOptions;

// Where the plug-in keeps its parameters (the gains of the three bands follow each other).
enum ParameterIndex
{
    enableParameter = static_cast<int> (indexOf (Parameter::enable)),
    phase1Parameter = static_cast<int> (indexOf (Parameter::phase1)),
    phase2Parameter = static_cast<int> (indexOf (Parameter::phase2)),
    phase3Parameter = static_cast<int> (indexOf (Parameter::phase3)),
    numExpectedParameters = static_cast<int> (parameterCount)
};
static_assert (phase2Parameter == phase1Parameter + 1 && phase3Parameter == phase1Parameter + 2,
               "the band gains follow each other");

class HostedPlugin
{
public:
    // Loads the binary or bundle (throws CommandError if it is not a loadable plug-in with the
    // expected parameters).
    HostedPlugin (const juce::File& binary, double sampleRate, int blockSize);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() const { return *instance; }
    const juce::PluginDescription& getDescription() const { return description; }
    hosting::PluginFormat getFormat() const;

    // The plug-in's four parameters at their indices, then any the host adds.
    juce::AudioProcessorParameter& getParameter (int index) const;
    int getNumParameters() const;
    // The value each parameter had right after loading: the plug-in's defaults.
    float getValueAtLoad (int index) const;

    // Sets the mono/mono or stereo/stereo layout through the host interface and checks that the
    // plug-in itself accepts it (throws CommandError if not).
    void setChannelLayout (int numChannels);
    // The channels the plug-in processes: the file's, or two for a mono file through the LV2 or
    // CLAP build, whose ports are stereo (the renderer then feeds the one channel to both).
    int getProcessChannels() const { return processChannels; }
    // Asks the plug-in whether it takes this input/output layout (leaves it set if it does).
    bool pluginAcceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);

    // Applies --off and the --phaseN gains, as a host writing parameter values.
    void applyOptions (const RenderOptions& options);
    bool isEnabled() const;
    BandGains getGains() const;

    // Restores a state chunk (the raw chunk a host stores) and checks that the plug-in took it: the
    // settings it reports afterwards must be those in the chunk, to within the gains' 0.001 steps.
    // Throws CommandError if the chunk is damaged or the plug-in refused it. Returns a note for
    // each value the plug-in snapped to its steps. `what` names the chunk in messages.
    std::vector<juce::String> restoreState (const juce::MemoryBlock& chunk, const std::string& what);
    juce::MemoryBlock getStateChunk();

    // Replaces the instance with a fresh one from the loaded module and gives it the parameter
    // values in effect, so that nothing an earlier render left in the filters reaches the next
    // one (the plug-in keeps its filter memory across prepareToPlay). The channel layout starts
    // anew. Throws CommandError if the fresh instance does not take the values.
    void resetInstance (double sampleRate, int blockSize);

    // What the VST2 interface itself reports, beyond JUCE's PluginDescription (all zero for the
    // other formats).
    struct Vst2Facts
    {
        juce::int64 flags = 0;
        juce::StringArray flagNames;
        int category = 0;
        juce::int64 vendorVersion = 0;
        juce::int64 interfaceVersion = 0;
        int numPrograms = 0;
        int numParams = 0;
        int numInputs = 0;
        int numOutputs = 0;
        int initialDelay = 0;
        int uniqueId = 0;
        int version = 0;
    };
    Vst2Facts getVst2Facts() const;

    // What a CLAP host sees beyond the PluginDescription (whose category holds the plug-in's
    // features); nothing for the other formats.
    struct ClapFacts
    {
        juce::String id;
        juce::String interfaceVersion; // the CLAP version the plug-in was built for
    };
    std::optional<ClapFacts> getClapFacts() const;

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    std::vector<juce::AudioProcessorParameter*> parameters;
    int processChannels = 2;
    double hostSampleRate;
    int hostBlockSize;
    std::vector<float> valuesAtLoad;
    juce::File binaryFile; // for a fresh instance

    void deliverParameterWrites();
    // Whether the plug-in's ports are stereo whatever the host asks (LV2, and a CLAP plug-in that
    // declares no mono ports).
    bool hasOnlyStereoPorts() const;
};

// Reads a state chunk file (throws CommandError if it is empty, too large, or an FXB/FXP file).
juce::MemoryBlock readStateChunkFile (const juce::File& file);
} // namespace glimmerbox::render

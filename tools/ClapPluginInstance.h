#pragma once

// A small CLAP host of our own: a `.clap` file loaded through the CLAP binary interface directly,
// not through the framework's hosting classes, and presented as a juce::AudioPluginInstance, so
// that the render tool, the tests and the benchmarks drive it like the other formats.
//
// Threads. The thread that loads the plug-in is its main thread; whichever thread runs processBlock
// (or stops processing in releaseResources) holds the audio-thread role meanwhile, and that is what
// the host's thread check answers.
//
// Requests the plug-in makes of the host (request_callback, request_flush, a rescan of values) are
// only noted where they arrive, which may be the audio thread. They are served on the main thread:
// at the next call the host makes there (prepareToPlay, releaseResources, saving or loading the
// state, delivering parameter writes), and, when the instance was made on the thread of a running
// JUCE message loop, from a 30 Hz timer on that loop as well. A flush the plug-in asks for while it
// is active is left to the next block, which carries the same events.
//
// Parameters. A value the host sets waits until the plug-in takes it: as an event at the start of
// the next block while active, or through the plug-in's flush when inactive (before the state is
// saved or loaded, or when the host delivers its writes). Read back on the main thread, a value is
// the plug-in's own (get_value), so a host sees what the plug-in made of its writes.
//
// State. getStateInformation and setStateInformation carry the plug-in's state bytes as they are.

#include "PluginFormats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerbox::hosting
{
// Loads the first plug-in of a `.clap` file (ours holds one) as `hostName` and initialises it.
// Every failure, from a file that is no shared object to a plug-in that refuses to start, comes
// back as an error text.
// Whether a file is unloaded after its last instance has gone, as hosts do. Builds with
// AddressSanitizer keep it mapped (ClapPluginInstance.cpp says why).
bool unloadsFilesAfterUse() noexcept;

LoadResult loadClap (const juce::File& file, double sampleRate, int blockSize,
                     const juce::String& hostName = "glimmerbox-render");

class ClapPluginInstance final : public juce::AudioPluginInstance, private juce::Timer
{
public:
    ~ClapPluginInstance() override;

    //==============================================================================================
    const juce::String getName() const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // Only the plug-in's own window could show it, and this host opens none.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // CLAP has no programs: the state is all there is.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // What only a CLAP host sees.
    juce::String getClapId() const;
    juce::String getClapVersion() const; // the interface version the plug-in was built for

    // The plug-in's state, or nothing if it has no state extension or its save failed.
    std::optional<juce::MemoryBlock> saveState();
    // What the plug-in's load answered (false also without a state extension).
    bool loadState (const void* data, size_t size);

    // Serves what is waiting for the main thread (see above) and, while inactive, hands the
    // plug-in the parameter values set since it last took any.
    void deliverParameterWrites();

    // The most bytes one call of the state streams moves. Small by default, so that a plug-in
    // that takes a partial read or write for the whole of its state fails here, not in a host
    // that happens to split its streams.
    void setStreamChunkBytes (size_t bytes);

    struct LogEntry
    {
        int severity; // CLAP_LOG_*
        juce::String text;
    };
    // What the plug-in logged through the host, and this host's notes of calls the plug-in made
    // out of turn (severity CLAP_LOG_PLUGIN_MISBEHAVING). Messages logged on the audio thread are
    // not kept, which would need a lock or memory there; one entry counts them.
    std::vector<LogEntry> getLogEntries() const;
    // How often the plug-in marked its state dirty.
    int getDirtyMarkCount() const;

    struct Session;

private:
    class Parameter;
    friend LoadResult loadClap (const juce::File&, double, int, const juce::String&);

    explicit ClapPluginInstance (std::unique_ptr<Session> loaded);
    static BusesProperties busesOf (const Session& s); // the plug-in's audio ports

    void timerCallback() override;
    void serveMainThreadRequests();
    void flushNow();
    void deactivateNow();
    uint32_t takePendingWrites() noexcept; // into the session's events, in the plug-in's order
    void processSlice (juce::AudioBuffer<float>& buffer, int start, int frames);

    std::unique_ptr<Session> session;
    std::vector<Parameter*> parameters; // owned by the processor, in the plug-in's order
    Parameter* bypass = nullptr;
};
} // namespace glimmerbox::hosting

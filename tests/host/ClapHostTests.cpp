// Our CLAP host's own behaviour, beyond what the table of formats (FormatTests.cpp) checks of every
// format: files that are not CLAP plug-ins or break while loading, the life of a loaded file, the
// threads the host calls the plug-in on, long blocks, the state streams, and the state chunk shared
// with the VST2 build. A stand-in plug-in (FakeClapPlugin.cpp) records the calls the host makes.

#include "ClapPluginInstance.h"
#include "formats/ClapInterface.h"
#include "formats/FrameworkCompat.h"
#include "PluginFormats.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glimmerbox_host
{
namespace
{
namespace hosting = glimmerbox::hosting;
using hosting::ClapPluginInstance;

juce::File fakeClap (const char* fault)
{
    return juce::File (GLIMMERBOX_FAKE_CLAP_DIR).getChildFile (juce::String ("fake-") + fault + ".clap");
}

// The stand-in's record of the host's calls, read through a handle of the test's own, which also
// keeps the file loaded after the host has let it go, so that the record can still be read.
class FakeRecord
{
public:
    explicit FakeRecord (const juce::File& file) :
        handle (dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            return;
        copyCalls = reinterpret_cast<Copy> (dlsym (handle, "glimmerbox_fake_clap_calls"));
        copyInitPath = reinterpret_cast<Copy> (dlsym (handle, "glimmerbox_fake_clap_init_path"));
        forgetCalls = reinterpret_cast<void (*)()> (dlsym (handle, "glimmerbox_fake_clap_forget"));
        if (forgetCalls != nullptr)
            forgetCalls(); // whatever an earlier test left
    }

    ~FakeRecord() { close(); }
    FakeRecord (const FakeRecord&) = delete;
    FakeRecord& operator= (const FakeRecord&) = delete;

    bool isOpen() const { return handle != nullptr && copyCalls != nullptr && copyInitPath != nullptr; }
    std::string calls() const { return copied (copyCalls); }
    std::string initPath() const { return copied (copyInitPath); }

    void close()
    {
        if (handle != nullptr)
            dlclose (handle);
        handle = nullptr;
    }

private:
    using Copy = void (*) (char*, size_t);

    std::string copied (Copy copy) const
    {
        if (copy == nullptr)
            return "(no record)";
        std::vector<char> text (4096);
        copy (text.data(), text.size());
        return text.data();
    }

    void* handle;
    Copy copyCalls = nullptr, copyInitPath = nullptr;
    void (*forgetCalls)() = nullptr;
};

// Whether the file is still mapped; always false where the host keeps files mapped.
bool isLoaded (const juce::File& file)
{
    if (! hosting::unloadsFilesAfterUse())
        return false;
    void* handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}

ClapPluginInstance* asClap (const std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    return dynamic_cast<ClapPluginInstance*> (instance.get());
}

class TemporaryFolder
{
public:
    TemporaryFolder() :
        folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("glimmerbox-clap-host-test", "", false))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    juce::File file (const char* name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

//==================================================================================================
// Files that no CLAP host could load, each failing at its own step: an error text naming the step,
// no instance, and no crash.
TEST (ClapLoading, FilesThatAreNotClapPluginsGiveAnErrorText)
{
    TemporaryFolder folder;
    folder.file ("text.clap").replaceWithText ("not a plug-in\n");
    folder.file ("empty.clap").create();
    folder.file ("folder.clap").createDirectory();
    ASSERT_TRUE (juce::File (GLIMMERBOX_PLUGIN_BINARY).copyFileTo (folder.file ("vst2.clap")));

    struct Case
    {
        const char* name;
        juce::File file;
        const char* error;
    };
    const Case cases[] = {
        { "a text file", folder.file ("text.clap"), "cannot load it as a shared object" },
        { "an empty file", folder.file ("empty.clap"), "cannot load it as a shared object" },
        { "a folder", folder.file ("folder.clap"), "it is not a file" },
        { "a missing file", folder.file ("missing.clap"), "it is not a file" },
        { "the VST2 build renamed", folder.file ("vst2.clap"), "exports no clap_entry" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto loaded = hosting::loadPlugin (c.file, 48000.0, 512);
        EXPECT_EQ (loaded.format, hosting::PluginFormat::clap);
        EXPECT_EQ (loaded.instance, nullptr);
        EXPECT_TRUE (loaded.error.contains (c.error)) << loaded.error;
        EXPECT_FALSE (isLoaded (c.file));
    }
}

// Each step of loading a real CLAP file can fail. The entry is deinitialised after an init that
// succeeded and never after one that failed, a created plug-in is destroyed before that, and the
// file is closed every time.
TEST (ClapLoading, ABrokenPluginIsLetGoInTheRightOrder)
{
    struct Case
    {
        const char* fault;
        const char* error;
        const char* calls;
    };
    const Case cases[] = {
        { "old-version", "it is built for CLAP 0.9.0", "" },
        { "entry-init-fails", "its clap_entry refused to initialise", "entry.init" },
        { "no-factory", "it offers no plug-in factory", "entry.init entry.deinit" },
        { "no-plugins", "it holds no plug-in", "entry.init entry.deinit" },
        { "create-fails", "the factory did not create the plug-in", "entry.init create entry.deinit" },
        { "plugin-init-fails", "the plug-in refused to initialise",
          "entry.init create plugin.init(main) plugin.destroy entry.deinit" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto file = fakeClap (c.fault);
        FakeRecord record (file);
        ASSERT_TRUE (record.isOpen()) << dlerror();

        const auto loaded = hosting::loadPlugin (file, 48000.0, 512);
        EXPECT_EQ (loaded.instance, nullptr);
        EXPECT_TRUE (loaded.error.contains (c.error)) << loaded.error;
        EXPECT_EQ (record.calls(), c.calls);

        record.close();
        EXPECT_FALSE (isLoaded (file)) << "the host did not close the file";
    }
}

// Two instances from one file: the entry is initialised once, with the file's path, and
// deinitialised once, after the last instance is gone, and only then is the file closed.
TEST (ClapLoading, AFileIsInitialisedOnceAndLetGoAfterItsLastInstance)
{
    const auto file = fakeClap ("working");
    ASSERT_FALSE (isLoaded (file)) << "an earlier test left the file open";

    auto first = hosting::loadPlugin (file, 48000.0, 512);
    auto second = hosting::loadPlugin (file, 48000.0, 512);
    ASSERT_NE (first.instance, nullptr) << first.error;
    ASSERT_NE (second.instance, nullptr) << second.error;

    FakeRecord record (file); // opened after loading: its own reset of the record comes first
    ASSERT_TRUE (record.isOpen());
    EXPECT_EQ (record.initPath(), std::filesystem::canonical (file.getFullPathName().toStdString()).string());

    first.instance.reset();
    EXPECT_EQ (record.calls(), "plugin.destroy") << "the other instance still uses the file";
    second.instance.reset();
    EXPECT_EQ (record.calls(), "plugin.destroy plugin.destroy entry.deinit");

    record.close();
    EXPECT_FALSE (isLoaded (file)) << "the host did not close the file";

    // Let go, it loads again.
    FakeRecord again (file);
    const auto third = hosting::loadPlugin (file, 48000.0, 512);
    ASSERT_NE (third.instance, nullptr) << third.error;
    EXPECT_EQ (again.calls(), "entry.init create plugin.init(main)");
}

//==================================================================================================
// The thread that loaded the plug-in is its main thread; whichever thread processes holds the audio
// role meanwhile. A callback the plug-in asks for on the audio thread comes on the main thread: at
// the host's next call there, or from the message loop if one runs.
TEST (ClapHost, CallsThePluginOnTheThreadsItsCallsBelongTo)
{
    const auto file = fakeClap ("working");
    auto loaded = hosting::loadPlugin (file, 48000.0, 64);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    FakeRecord record (file);
    ASSERT_TRUE (record.isOpen());

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto processElsewhere = [&]
    {
        buffer.clear();
        std::thread audio ([&] { plugin.processBlock (buffer, midi); });
        audio.join();
    };

    plugin.prepareToPlay (48000.0, 64);
    processElsewhere();
    EXPECT_EQ (record.calls(), "activate(main) start_processing(audio) process(audio)");

    juce::MemoryBlock state;
    plugin.getStateInformation (state); // a call on the main thread
    EXPECT_EQ (record.calls(), "activate(main) start_processing(audio) process(audio) on_main_thread(main)");

    processElsewhere();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (record.calls(), "activate(main) start_processing(audio) process(audio) on_main_thread(main) "
                               "process(audio) on_main_thread(main)");

    // Stopping belongs to the audio role, which the main thread takes while no block runs.
    plugin.releaseResources();
    EXPECT_EQ (record.calls(), "activate(main) start_processing(audio) process(audio) on_main_thread(main) "
                               "process(audio) on_main_thread(main) stop_processing(main audio) deactivate(main)");

    // What it logged on the main thread is kept; on the audio thread only counted.
    const auto log = asClap (loaded.instance)->getLogEntries();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].severity, CLAP_LOG_INFO);
    EXPECT_EQ (log[0].text, "initialised");
    EXPECT_EQ (log[1].severity, CLAP_LOG_DEBUG);
    EXPECT_EQ (log[1].text, "2 messages logged on the audio thread were not kept");
}

//==================================================================================================
// The built plug-in.
std::unique_ptr<juce::AudioPluginInstance> loadBuilt (int blockSize = 512)
{
    auto loaded = hosting::loadPlugin (juce::File (GLIMMERBOX_CLAP_BINARY), 48000.0, blockSize);
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    return std::move (loaded.instance);
}

void setSettings (juce::AudioPluginInstance& plugin, const std::vector<float>& values)
{
    const auto parameters = hosting::parametersInPluginOrder (plugin);
    ASSERT_GE (parameters.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        parameters[i]->setValue (values[i]);
}

// A block longer than the plug-in was activated for goes to it in slices, which must join up as
// one block would: the filters carry their memory across each seam.
TEST (ClapHost, BlocksLongerThanPreparedForComeOutAsOne)
{
    std::vector<float> input (1000);
    juce::Random random (3);
    for (auto& sample : input)
        sample = random.nextFloat() * 2.0f - 1.0f;

    const auto render = [&input] (int preparedFor)
    {
        auto plugin = loadBuilt();
        std::vector<float> output;
        if (plugin == nullptr)
            return output;
        setSettings (*plugin, { 1.0f, 0.3f, 0.6f, 0.9f });
        plugin->prepareToPlay (48000.0, preparedFor);
        juce::AudioBuffer<float> buffer (2, static_cast<int> (input.size()));
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input.data(), static_cast<int> (input.size()));
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        plugin->releaseResources();
        output.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
        return output;
    };

    const auto whole = render (1024);
    ASSERT_EQ (whole.size(), input.size());
    EXPECT_NE (whole, input) << "the settings did not reach the plug-in";
    for (const int preparedFor : { 64, 333, 999 })
        EXPECT_EQ (render (preparedFor), whole) << "prepared for " << preparedFor;
}

// However few bytes each call of the host's streams moves, the state saved and loaded is the
// same: the plug-in must loop until its whole state has gone through.
TEST (ClapHost, StatesRoundTripWhateverTheStreamsMovePerCall)
{
    auto saver = loadBuilt();
    auto loader = loadBuilt();
    ASSERT_NE (saver, nullptr);
    ASSERT_NE (loader, nullptr);
    setSettings (*saver, { 0.0f, 0.25f, 0.5f, 0.999f });

    asClap (saver)->setStreamChunkBytes (1 << 20);
    const auto whole = asClap (saver)->saveState();
    ASSERT_TRUE (whole.has_value());

    for (const size_t chunk : { size_t{ 1 }, size_t{ 2 }, size_t{ 7 }, size_t{ 61 }, whole->getSize() })
    {
        SCOPED_TRACE (testing::Message() << chunk << " bytes per call");
        setSettings (*loader, { 1.0f, 0.75f, 0.0f, 0.1f }); // for the loader to give up for the state's
        asClap (saver)->setStreamChunkBytes (chunk);
        asClap (loader)->setStreamChunkBytes (chunk);

        EXPECT_EQ (asClap (saver)->saveState(), whole);
        EXPECT_TRUE (asClap (loader)->loadState (whole->getData(), whole->getSize()));
        EXPECT_EQ (asClap (loader)->saveState(), whole);

        const auto parameters = hosting::parametersInPluginOrder (*loader);
        ASSERT_GE (parameters.size(), 4u);
        EXPECT_EQ (parameters[0]->getValue(), 0.0f);
        EXPECT_FLOAT_EQ (parameters[3]->getValue(), 0.999f);
    }
}

// The CLAP state is the VST2 build's chunk, byte for byte: a project saved with either restores in
// the other through the host's own state calls.
TEST (ClapHost, TheStateIsTheVst2ChunkBothWays)
{
    auto vst2 = hosting::loadPlugin (juce::File (GLIMMERBOX_PLUGIN_BINARY), 48000.0, 512);
    ASSERT_NE (vst2.instance, nullptr) << vst2.error;
    auto clap = loadBuilt();
    ASSERT_NE (clap, nullptr);

    setSettings (*vst2.instance, { 0.0f, 0.125f, 0.5f, 1.0f });
    juce::MemoryBlock vst2Chunk;
    ASSERT_TRUE (FrameworkCompat::getVst2ChunkData (vst2.instance.get(), vst2Chunk, false));

    clap->setStateInformation (vst2Chunk.getData(), static_cast<int> (vst2Chunk.getSize()));
    juce::MemoryBlock clapState;
    clap->getStateInformation (clapState);
    EXPECT_EQ (clapState, vst2Chunk);
    const auto clapParameters = hosting::parametersInPluginOrder (*clap);
    ASSERT_GE (clapParameters.size(), 4u);
    EXPECT_EQ (clapParameters[0]->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (clapParameters[1]->getValue(), 0.125f);

    setSettings (*clap, { 1.0f, 0.333f, 0.0f, 0.667f });
    clap->getStateInformation (clapState);
    ASSERT_TRUE (FrameworkCompat::setVst2ChunkData (vst2.instance.get(), clapState.getData(),
                                                    static_cast<int> (clapState.getSize()), false));
    ASSERT_TRUE (FrameworkCompat::getVst2ChunkData (vst2.instance.get(), vst2Chunk, false));
    EXPECT_EQ (vst2Chunk, clapState);
    EXPECT_FLOAT_EQ (vst2.instance->getParameters()[3]->getValue(), 0.667f);
}

// A session as a host runs it, parameters changing while processing, states saved and loaded on the
// way: the plug-in reports no fault of the host's and makes no call out of turn (the host notes
// those as the plug-in misbehaving).
TEST (ClapHost, AWholeSessionPassesWithoutComplaintsFromEitherSide)
{
    auto plugin = loadBuilt (128);
    ASSERT_NE (plugin, nullptr);
    const auto parameters = hosting::parametersInPluginOrder (*plugin);
    ASSERT_GE (parameters.size(), 4u);

    juce::MidiBuffer midi;
    juce::MemoryBlock state;
    for (int round = 0; round < 3; ++round)
    {
        plugin->prepareToPlay (48000.0, 128);
        for (int block = 0; block < 20; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 1 + (block * 37) % 128);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, std::sin (0.05f * static_cast<float> (i + block)));
            parameters[static_cast<size_t> (block % 4)]->setValue (static_cast<float> (block % 7) / 6.0f);
            plugin->processBlock (buffer, midi);
            if (block == 10)
                plugin->getStateInformation (state);
        }
        plugin->releaseResources();
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        hosting::exchangeParameterEvents (*plugin, 48000.0, 128);
    }

    for (const auto& entry : asClap (plugin)->getLogEntries())
        EXPECT_LT (entry.severity, CLAP_LOG_WARNING) << entry.text;
}
} // namespace
} // namespace glimmerbox_host

/*
 * Implements the loaders declared in HostTestSupport.h through juce::VSTPluginFormat and runs
 * every test with the JUCE environment registered. loadPlugin scans first and creates an instance
 * only from a non-empty description, so a failed scan yields null.
 */
#include "HostTestSupport.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace glimmerbox_host
{
juce::PluginDescription scanPlugin()
{
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, GLIMMERBOX_PLUGIN_BINARY);

    // Exactly one plug-in must be found; none or several fail the test and return an empty
    // description, which loadPlugin then refuses.
    if (found.size() != 1)
    {
        ADD_FAILURE() << "scanning " << GLIMMERBOX_PLUGIN_BINARY << " found " << found.size() << " plug-ins";
        return {};
    }

    return *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    const auto description = scanPlugin();
    if (description.fileOrIdentifier.isEmpty())
        return nullptr;

    juce::VSTPluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "cannot create an instance: " << error;

    return instance;
}
} // namespace glimmerbox_host

int main (int argc, char** argv)
{
    // Nothing here needs a window; make sure nothing quietly depends on a display either.
    unsetenv ("DISPLAY");

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new glimmerbox_host::JuceEnvironment());
    return RUN_ALL_TESTS();
}

// Sessions saved with the LV2 build that published its settings as LV2 parameters (patch
// properties), before they became control ports: the state an LV2 host stored for it (lilv's
// Turtle, as JUCE's LV2 host writes and reads it) holds the chunk and values for ports this build
// no longer has. Restored into this build, the chunk's settings are what the plug-in holds and
// plays, however long it runs.

#include "PluginFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace glimmerbox_host
{
namespace
{
namespace hosting = glimmerbox::hosting;

// Saved by that build through JUCE's LV2 host (getStateInformation) with Enable off and the
// gains at 0.123, 0.456 and 0.789.
const juce::File previousBuildSession (GLIMMERBOX_TEST_FIXTURES "/previous-lv2-build-session.ttl");

// The chunk's bytes (a binary header, then the XML text).
std::string chunkText (juce::AudioPluginInstance& plugin)
{
    const auto chunk = hosting::getStateChunk (plugin);
    return chunk ? std::string (static_cast<const char*> (chunk->getData()), chunk->getSize()) : std::string();
}

bool contains (const std::string& text, const char* part) { return text.find (part) != std::string::npos; }

TEST (Lv2Sessions, APreviousBuildsSessionRestoresItsSettings)
{
    const auto session = previousBuildSession.loadFileAsString();
    ASSERT_TRUE (session.contains (":StateString>")) << previousBuildSession.getFullPathName();
    // That build's ports, which this one does not have.
    ASSERT_TRUE (session.contains ("\"freeWheeling\""));

    auto loaded = hosting::loadPlugin (juce::File (GLIMMERBOX_LV2_BUNDLE), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    plugin.setStateInformation (session.toRawUTF8(), static_cast<int> (session.getNumBytesAsUTF8()));
    for (int round = 0; round < 3; ++round)
    {
        // The host's ports never heard of these values: running blocks must not undo them.
        hosting::exchangeParameterEvents (plugin, 48000.0, 512);
        const auto text = chunkText (plugin);
        EXPECT_TRUE (contains (text, "dbEnable=\"0\"")) << text;
        EXPECT_TRUE (contains (text, "dbParam1=\"0.123")) << text;
        EXPECT_TRUE (contains (text, "dbParam2=\"0.456")) << text;
        EXPECT_TRUE (contains (text, "dbParam3=\"0.789")) << text;
    }
}
} // namespace
} // namespace glimmerbox_host

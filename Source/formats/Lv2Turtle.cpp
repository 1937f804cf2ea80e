// The LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl), written by the build: the framework's
// build step loads the library and calls the hook at the end of this file. The control ports come
// from the parameter table, which the processor's parameters are checked against first, and the
// rest from the processor and the build's own settings, so that the description always matches the
// code.

#include "Lv2Shared.h"

#include <lv2/instance-access/instance-access.h>

#include <iostream>
#include <utility>

namespace glimmerbox::lv2
{
namespace
{
// Every number in the description goes through this one conversion, so the defaults, minima and
// maxima all change format together if it changes.
juce::String number (float value) { return juce::String (value); }

// Writes one control port's properties without the brackets around them, which dspTurtle adds. The
// index is the row's lv2Port, which the static_assert in Lv2Shared.h ties to firstControl plus the
// row. The name is read as UTF-8 so that names outside ASCII survive.
juce::String controlPortTurtle (const ParameterRow& row)
{
    juce::String ttl;
    ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << static_cast<int> (row.lv2Port) << " ;\n"
        << "\t\tlv2:symbol \"" << row.lv2Symbol << "\" ;\n"
        << "\t\tlv2:name \"" << juce::String::fromUTF8 (row.name) << "\" ;\n"
        << "\t\tlv2:default " << number (row.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << number (row.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number (row.maximum) << " ;\n";
    // A switch is marked toggled and gets no steps, even if it has a step. Otherwise rangeSteps
    // counts the values including both ends: minimum 0, maximum 14 and step 0.5 give 28 + 1 = 29.
    // A step of zero or less writes nothing, so the range stays continuous.
    if (row.isSwitch)
        ttl << "\t\tlv2:portProperty lv2:toggled ;\n";
    else if (row.step > 0.0f)
        ttl << "\t\tpprops:rangeSteps " << juce::roundToInt ((row.maximum - row.minimum) / row.step) + 1 << " ;\n";
    return ttl;
}

// Symbols and names count channels from 1, so channel 1 becomes audio_in_2 or "Audio In 2".
// Channel 0 is designated left and any other channel right. The group URI must match one that
// dspTurtle declares.
juce::String audioPortTurtle (bool input, int channel, uint32_t index)
{
    juce::String ttl;
    ttl << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
        << "\t\tlv2:index " << static_cast<int> (index) << " ;\n"
        << "\t\tlv2:symbol \"" << (input ? "audio_in_" : "audio_out_") << channel + 1 << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "Audio In " : "Audio Out ") << channel + 1 << "\" ;\n"
        << "\t\tpg:group <" << pluginUri << (input ? ":input_group_1" : ":output_group_1") << "> ;\n"
        << "\t\tlv2:designation pg:" << (channel == 0 ? "left" : "right") << " ;\n";
    return ttl;
}

// The binary is the library's file name relative to the bundle, already escaped by the caller. The
// plug-in and its UI name the same library.
juce::String manifestTurtle (const juce::String& binary)
{
    juce::String ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n";
    return ttl;
}

juce::String dspTurtle (juce::AudioProcessor& processor)
{
    // Splitting on dots gives tokens such as 1, 0 and 5, of which only the last two are written
    // below.
    const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
    juce::String ttl;
    ttl << "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
        << "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
        << "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        << "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // Declares both stereo groups, which the plug-in's pg:mainInput and pg:mainOutput refer to, as
    // does each audio port's pg:group.
    for (const bool input : { true, false })
        ttl << "<" << pluginUri << (input ? ":input_group_1" : ":output_group_1") << ">\n"
            << "\ta pg:" << (input ? "InputGroup" : "OutputGroup") << " , pg:StereoGroup ;\n"
            << "\tlv2:name \"" << (input ? "Input" : "Output") << "\" ;\n"
            << "\tlv2:symbol \"" << (input ? "input_group_1" : "output_group_1") << "\" .\n\n";

    // LV2 has no major version: 1.0.5 is minor 0, micro 5, and the release names it whole.
    ttl << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;\n"
        << "\tdoap:name \"" << processor.getName() << "\" ;\n"
        << "\trdfs:comment \"A three-band high-frequency enhancer: lifts the top octaves by up to 14 dB, "
           "leaving the lows untouched.\" ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:maintainer [\n"
        << "\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name \"" << JucePlugin_Manufacturer << "\" ;\n"
        << "\t] ;\n"
        << "\tdoap:release [\n"
        << "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" << JucePlugin_VersionString << "\" ;\n"
        << "\t] ;\n"
        << "\tlv2:minorVersion " << version[version.size() - 2].getIntValue() << " ;\n"
        << "\tlv2:microVersion " << version[version.size() - 1].getIntValue() << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\tpg:mainInput <" << pluginUri << ":input_group_1> ;\n"
        << "\tpg:mainOutput <" << pluginUri << ":output_group_1> ;\n"
        << "\tlv2:port [\n";

    ttl << audioPortTurtle (true, 0, audioIn1) << "\t] , [\n"
        << audioPortTurtle (true, 1, audioIn2) << "\t] , [\n"
        << audioPortTurtle (false, 0, audioOut1) << "\t] , [\n"
        << audioPortTurtle (false, 1, audioOut2);

    // In table order, which is port order (Lv2Shared.h).
    for (const auto& row : parameterTable)
        ttl << "\t] , [\n" << controlPortTurtle (row);
    ttl << "\t] .\n";
    return ttl;
}

// The required features are the ones the UI's instantiate returns null without: instance access
// and a parent window. The idle interface is the one its extension_data hands out.
juce::String uiTurtle()
{
    juce::String ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix ui:  <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <" LV2_INSTANCE_ACCESS_URI "> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:noUserResize , ui:touch ;\n"
        << "\tlv2:extensionData ui:idleInterface .\n";
    return ttl;
}

// The initialiser lets the processor be built outside any host. A relative library path is
// resolved against the working directory.
int writeBundleDescription (const char* libraryPath)
{
    const juce::ScopedJuceInitialiser_GUI scope;
    const auto processor = createProcessor();
    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (libraryPath));
    // The check comes before any file is written, so a mismatch leaves the bundle's existing files
    // as they were.
    if (! matchesTable (*processor))
    {
        std::cerr << "the processor's parameters are not the parameter table's, in its order, as the LV2 control "
                     "ports describe them\n";
        return 1;
    }

    // All three texts are built before the first write.
    const std::pair<const char*, juce::String> files[] = {
        { "manifest.ttl", manifestTurtle (juce::URL::addEscapeChars (library.getFileName(), false)) },
        { "dsp.ttl", dspTurtle (*processor) },
        { "ui.ttl", uiTurtle() },
    };
    for (const auto& [name, text] : files)
    {
        // The text is written as UTF-8 with no byte-order mark and with "\n" line endings. The
        // loop stops at the first failure, and files already written stay.
        if (! library.getSiblingFile (name).replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "cannot write " << library.getSiblingFile (name).getFullPathName() << '\n';
            return 1;
        }
    }
    // Zero tells the build step that all three files were written; every failure above returns 1.
    return 0;
}
} // namespace

// The hook the header declares extern; the build step calls its write with the built library's
// path.
const BundleDescriptionWriter bundleDescriptionWriter{ writeBundleDescription };
} // namespace glimmerbox::lv2

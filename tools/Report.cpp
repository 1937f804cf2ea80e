/*
 * Formats the console output of glimmerbox-render. Every line goes through printLine to
 * console::line, and key/value rows share one indented, padded column. printHostView builds the
 * --info report from identity, buses, layouts, parameters and programs, adding VST2 and CLAP
 * details when HostedPlugin supplies them; printLayouts queries layouts and then asks again for
 * the current one so the plug-in is left where the host expects. The remaining printers report
 * parameters in effect, gains the plug-in snapped, per-channel levels from RenderStats and the
 * response table, with formatDecibels for their dB figures.
 */
#include "Report.h"

#include "Console.h"
#include "PluginHost.h"
#include "RenderOptions.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace glimmerbox::render
{
namespace
{
void printLine (const juce::String& text) { console::line (text); }

void printRow (const juce::String& key, const juce::String& value)
{
    // Keys are padded to 17 characters so values line up; a longer key pushes its value to the
    // right rather than being cut.
    printLine ("  " + key.paddedRight (' ', 17) + " " + value);
}

juce::String yesNo (bool value) { return value ? "yes" : "no"; }

// Shows the four bytes as characters from high to low when every byte is printable ASCII, else
// only as hex; bytes 0x41 0x42 0x43 0x44 give "'ABCD' (0x41424344)".
juce::String uniqueIdText (int uid)
{
    // Unsigned, so the right shifts never bring in sign bits.
    const auto bits = static_cast<juce::uint32> (uid);
    juce::String chars;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char> ((bits >> shift) & 0xff);
        // Whether char is signed or not, any byte outside 0x20..0x7e fails this test and the whole
        // ID falls back to hex.
        if (c < 0x20 || c > 0x7e)
            return "0x" + juce::String::toHexString (static_cast<int> (bits)).paddedLeft ('0', 8);
        chars += juce::String::charToString (static_cast<juce::juce_wchar> (c));
    }
    return "'" + chars + "' (0x" + juce::String::toHexString (static_cast<int> (bits)).paddedLeft ('0', 8) + ")";
}

juce::String categoryName (int category)
{
    // Indexed by the VST2 category number; a number outside the table prints "?".
    const char* const names[] = { "Unknown", "Effect",     "Synth",       "Analysis",       "Mastering", "Spacializer",
                                  "RoomFx",  "SurroundFx", "Restoration", "OfflineProcess", "Shell",     "Generator" };
    return category >= 0 && category < static_cast<int> (std::size (names)) ? names[category] : "?";
}

// The parameter's value text as the plug-in writes it, with its unit label.
juce::String parameterText (const juce::AudioProcessorParameter& parameter)
{
    // trim drops the trailing space when the parameter has no unit label.
    return (parameter.getCurrentValueAsText() + " " + parameter.getLabel()).trim();
}

// Three decimals, matching the 0.001 steps of the gains.
juce::String valueText (float value) { return juce::String (value, 3); }

void printIdentity (const HostedPlugin& plugin)
{
    auto& instance = plugin.getInstance();
    const auto& d = plugin.getDescription();
    const bool isVst2 = plugin.getFormat() == hosting::PluginFormat::vst2;
    // Read for every format but used only in the isVst2 branches.
    const auto facts = plugin.getVst2Facts();

    printLine ("Identity");
    printRow ("format", hosting::formatName (plugin.getFormat()));
    printRow ("name", instance.getName());
    printRow ("descriptive name", d.descriptiveName);
    if (isVst2)
        printRow ("file-based name", d.name + " (JUCE names a VST2 description after its file)");
    printRow ("manufacturer", d.manufacturerName);
    printRow ("version", d.version + (isVst2 ? " (VST2 version field " + juce::String (facts.version) +
                                                   ", vendor version " + juce::String (facts.vendorVersion) + ")"
                                             : juce::String()));
    // The deprecated ID is shown only when it differs from the unique ID.
    printRow ("unique ID",
              uniqueIdText (d.uniqueId) +
                  (d.deprecatedUid != d.uniqueId ? ", deprecated " + uniqueIdText (d.deprecatedUid) : juce::String()));
    printRow ("category", d.category + (isVst2 ? " (VST2 category " + juce::String (facts.category) + ": " +
                                                     categoryName (facts.category) + ")"
                                               : juce::String()));
    printRow ("instrument", yesNo (d.isInstrument));
    printRow ("channels", juce::String (d.numInputChannels) + " in, " + juce::String (d.numOutputChannels) + " out");
    printRow ("editor", yesNo (instance.hasEditor()));
    printRow ("MIDI", "accepts " + yesNo (instance.acceptsMidi()) + ", produces " + yesNo (instance.producesMidi()));
    printRow ("latency",
              juce::String (instance.getLatencySamples()) + " samples" +
                  (isVst2 ? " (VST2 initial delay " + juce::String (facts.initialDelay) + ")" : juce::String()));
    printRow ("tail", juce::String (instance.getTailLengthSeconds(), 3) + " s");
    if (isVst2)
    {
        printRow ("VST2 flags",
                  "0x" + juce::String::toHexString (facts.flags) + " (" + facts.flagNames.joinIntoString (", ") + ")");
        printRow ("VST2 interface", juce::String (facts.interfaceVersion));
        printRow ("VST2 counts", juce::String (facts.numParams) + " parameters, " + juce::String (facts.numPrograms) +
                                     " programs, " + juce::String (facts.numInputs) + " inputs, " +
                                     juce::String (facts.numOutputs) + " outputs");
    }
    // Printed only when getClapFacts returns a value.
    if (const auto clap = plugin.getClapFacts())
    {
        printRow ("CLAP ID", clap->id);
        printRow ("CLAP interface", clap->interfaceVersion);
    }
    // VST2 and CLAP plug-ins are files, VST3 ones bundles; LV2 hosts know theirs by its URI.
    const auto format = plugin.getFormat();
    printRow (format == hosting::PluginFormat::lv2    ? "URI"
              : format == hosting::PluginFormat::vst3 ? "bundle"
                                                      : "file",
              d.fileOrIdentifier);
}

void printBuses (juce::AudioPluginInstance& instance)
{
    printLine ("Buses");
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            // i stays below getBusCount, so each index names an existing bus.
            const auto* bus = instance.getBus (isInput, i);
            printRow (juce::String (isInput ? "input " : "output ") + juce::String (i),
                      "\"" + bus->getName() + "\", " + bus->getCurrentLayout().getDescription() + " (default " +
                          bus->getDefaultLayout().getDescription() + ")");
        }
    }
}

void printLayouts (HostedPlugin& plugin)
{
    using Set = juce::AudioChannelSet;
    struct Layout
    {
        const char* name;
        Set input, output;
    };
    // The four mono and stereo pairings asked about, each as input / output.
    const Layout layouts[] = {
        { "mono / mono", Set::mono(), Set::mono() },
        { "stereo / stereo", Set::stereo(), Set::stereo() },
        { "mono / stereo", Set::mono(), Set::stereo() },
        { "stereo / mono", Set::stereo(), Set::mono() },
    };

    printLine ("Layouts (in / out, asked of the plug-in)");
    for (const auto& layout : layouts)
        printRow (layout.name, plugin.pluginAcceptsLayout (layout.input, layout.output) ? "accepted" : "refused");

    // Leave the plug-in in the layout the host side believes it has.
    auto& instance = plugin.getInstance();
    plugin.pluginAcceptsLayout (instance.getChannelLayoutOfBus (true, 0), instance.getChannelLayoutOfBus (false, 0));
}

void printParameterTable (const HostedPlugin& plugin)
{
    printLine ("Parameters (index, name, value at load, current value, text)");
    // Value at load comes from HostedPlugin and is shown next to the current value, so changes
    // made by options or --state stand out.
    for (int i = 0; i < plugin.getNumParameters(); ++i)
    {
        const auto& parameter = plugin.getParameter (i);
        // Names are fetched up to 64 characters and padded to 10; longer names shift the remaining
        // columns.
        printLine ("  " + juce::String (i).paddedLeft (' ', 2) + "  " + parameter.getName (64).paddedRight (' ', 10) +
                   "  " + valueText (plugin.getValueAtLoad (i)).paddedLeft (' ', 6) + "  " +
                   valueText (parameter.getValue()).paddedLeft (' ', 6) + "  " + parameterText (parameter));
    }
}

void printPrograms (juce::AudioPluginInstance& instance)
{
    const int count = instance.getNumPrograms();
    // e.g. three programs with program 0 named X print "Programs: 3 (current 0: "X")"; zero
    // programs print just "Programs: 0".
    juce::String text (count);
    if (count > 0)
        text << " (current " << instance.getCurrentProgram() << ": \""
             << instance.getProgramName (instance.getCurrentProgram()) << "\")";
    printLine ("Programs: " + text);
}
} // namespace

juce::String formatDecibels (double decibels, int decimals, bool withSign)
{
    // Infinities are spelled out rather than formatted as numbers.
    if (std::isinf (decibels))
        return decibels < 0 ? "-inf" : "+inf";
    // Round first, so that a tiny negative value does not print as "-0.000".
    const double scale = std::pow (10.0, decimals);
    // e.g. -0.0004 with 3 decimals: -0.4 rounds to -0.0, giving -0.0 before the check below.
    const double rounded = std::round (decibels * scale) / scale;
    // equal_to treats -0.0 as equal to 0.0, so negative zero is replaced with positive zero.
    const auto text = juce::String (std::equal_to<>() (rounded, 0.0) ? 0.0 : rounded, decimals);
    // Zero counts as non-negative, so with withSign it prints as "+0.000".
    return withSign && rounded >= 0.0 ? "+" + text : text;
}

void printPluginLine (const HostedPlugin& plugin)
{
    auto& instance = plugin.getInstance();
    const auto& d = plugin.getDescription();
    printLine ("Plug-in:    " + instance.getName() + " " + d.version + " by " + d.manufacturerName + " (" +
               hosting::formatName (plugin.getFormat()) + ", " + d.fileOrIdentifier + ")");
}

void printParameterLine (const HostedPlugin& plugin)
{
    // The gains as the plug-in holds them, to its 0.001 steps (its own texts show two decimals).
    juce::StringArray items;
    // The Enable parameter shows the plug-in's own text; the gains show their value from getValue
    // to three decimals.
    for (int i = 0; i < numExpectedParameters; ++i)
    {
        const auto& parameter = plugin.getParameter (i);
        items.add (parameter.getName (64) + " = " +
                   (i == enableParameter ? parameterText (parameter) : valueText (parameter.getValue())));
    }
    printLine ("Parameters: " + items.joinIntoString (", "));
}

void printSnappedGains (const RenderOptions& options, const HostedPlugin& plugin)
{
    for (int band = 0; band < 3; ++band)
    {
        const auto& given = options.phases[static_cast<std::size_t> (band)];
        // phase1Parameter + band relies on the three gain parameters sitting at consecutive
        // indices. e.g. a given 0.1234 held as 0.123 differs by 0.0004 and prints a note; a given
        // 0.25 matches within float precision and does not.
        const double inEffect = plugin.getParameter (phase1Parameter + band).getValue();
        // Beyond the float the plug-in keeps, the given value was not on a 0.001 step.
        if (given && std::abs (*given - inEffect) > 1.0e-6)
            printLine ("Note:       --phase" + juce::String (band + 1) + " " + juce::String (*given) + " snapped to " +
                       valueText (static_cast<float> (inEffect)) + " (the gains move in steps of 0.001)");
    }
}

void printHostView (HostedPlugin& plugin)
{
    // The order of sections in the --info output.
    printIdentity (plugin);
    printBuses (plugin.getInstance());
    printLayouts (plugin);
    printParameterTable (plugin);
    printPrograms (plugin.getInstance());
}

void printLevels (const RenderStats& stats)
{
    // Channel names get L and R only when the input has more than one channel; mono rows read just
    // "in" and "out".
    const bool stereo = stats.input.size() > 1;
    printLine ("Levels (dBFS)       peak      RMS");
    for (const bool isInput : { true, false })
    {
        const auto& meters = isInput ? stats.input : stats.output;
        for (std::size_t channel = 0; channel < meters.size(); ++channel)
        {
            const juce::String name =
                juce::String (isInput ? "in " : "out") + (stereo ? (channel == 0 ? " L" : " R") : "");
            printLine ("  " + name.paddedRight (' ', 14) +
                       formatDecibels (toDecibels (meters[channel].getPeak()), 2).paddedLeft (' ', 9) +
                       formatDecibels (toDecibels (meters[channel].getRms()), 2).paddedLeft (' ', 9));
        }
    }
}

void printResponse (const std::vector<ResponsePoint>& points)
{
    printLine ("Response (steady sine through the plug-in vs transfer function)");
    printLine ("  frequency    measured   predicted   difference");

    // Starts at 0, so an empty list reports a largest difference of 0.
    double largest = 0.0;
    for (const auto& point : points)
    {
        // Positive when the plug-in comes out louder than the transfer function predicts.
        const double difference = point.measuredDb - point.predictedDb;
        largest = juce::jmax (largest, std::abs (difference));

        auto line = "  " + (juce::String (point.frequency, 0) + " Hz").paddedLeft (' ', 9) +
                    formatDecibels (point.measuredDb, 2, true).paddedLeft (' ', 9) + " dB" +
                    formatDecibels (point.predictedDb, 2, true).paddedLeft (' ', 9) + " dB" +
                    formatDecibels (difference, 3, true).paddedLeft (' ', 10) + " dB";
        // Shown only above 0.001 dB, the finest step the three-decimal display can show.
        if (point.channelSpreadDb > 0.001)
            line << "  (channels differ by " << formatDecibels (point.channelSpreadDb, 3) << " dB)";
        printLine (line);
    }
    printLine ("  largest difference " + formatDecibels (largest, 3) + " dB");
}
} // namespace glimmerbox::render

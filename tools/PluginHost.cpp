/*
 * HostedPlugin owns one loaded instance together with its parameters in plug-in order, records
 * their values at load, and wraps layout setup, option application, state restore and re-creation;
 * failures throw CommandError with a message for the user. Every group of parameter writes is
 * followed by deliverParameterWrites, so that LV2 and CLAP instances actually receive it.
 * restoreState first moves parameters away from the chunk's values, hands the chunk over, then
 * reads the plug-in's own chunk back and compares within a rounding tolerance. The file also
 * reports VST2 interface facts and CLAP identity, and reads state chunk files after size and
 * header checks.
 */
#include "PluginHost.h"

#include "ClapPluginInstance.h"
#include "CommandError.h"
#include "FileNames.h"
#include "formats/FrameworkCompat.h"
#include "PluginFormats.h"
#include "RenderOptions.h"
#include "StateFile.h"

// The VST2 interface, for the facts JUCE's host classes do not pass on (flags, category) and to ask
// the plug-in directly whether it takes a speaker arrangement. Included the way JUCE's own host
// includes it, through the bridge headers of the build tree (FST's #warning notes are silenced for
// this file in CMakeLists.txt, as for the plug-in).
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant", "-Wshadow", "-Wsign-conversion")
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2
#include <juce_audio_processors/format_types/juce_VSTCommon.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstring>

namespace glimmerbox::render
{
namespace
{
// 16 MiB; larger files are refused before anything is read into memory.
constexpr juce::int64 maxStateChunkBytes = 16 * 1024 * 1024;

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& binary, double sampleRate, int blockSize)
{
    auto loaded = hosting::loadPlugin (binary, sampleRate, blockSize);
    if (loaded.instance == nullptr)
        throw CommandError ("plug-in " + quotedPath (binary) + " cannot be loaded as " +
                            hosting::formatName (loaded.format).toStdString() + ": " + loaded.error.toStdString());
    // The LoadResult's other fields are only used for the error message above.
    return std::move (loaded.instance);
}

const Vst2::AEffect* getEffect (juce::AudioPluginInstance& instance)
{
    // The effect pointer comes from the compat layer; getVst2Facts treats null as "not a VST2
    // instance".
    return reinterpret_cast<const Vst2::AEffect*> (FrameworkCompat::vst2Effect (instance));
}

// Known bits become names and are cleared from rest; whatever bits remain are printed as one
// hexadecimal value. A HasEditor flag plus an unknown bit gives "HasEditor" and "0x" followed by
// that bit in hex.
juce::StringArray namesOfFlags (juce::int64 flags)
{
    struct NamedFlag
    {
        juce::int64 bit;
        const char* name;
    };
    const NamedFlag known[] = {
        { Vst2::effFlagsHasEditor, "HasEditor" },         { Vst2::effFlagsCanReplacing, "CanReplacing" },
        { Vst2::effFlagsProgramChunks, "ProgramChunks" }, { Vst2::effFlagsIsSynth, "IsSynth" },
        { Vst2::effFlagsNoSoundInStop, "NoSoundInStop" }, { Vst2::effFlagsCanDoubleReplacing, "CanDoubleReplacing" },
    };

    juce::StringArray names;
    juce::int64 rest = flags;
    for (const auto& flag : known)
    {
        if ((flags & flag.bit) != 0)
            names.add (flag.name);
        rest &= ~flag.bit;
    }
    if (rest != 0)
        names.add ("0x" + juce::String::toHexString (rest));
    return names;
}
} // namespace

HostedPlugin::HostedPlugin (const juce::File& binary, double sampleRate, int blockSize) :
    instance (createInstance (binary, sampleRate, blockSize)), description (instance->getPluginDescription()),
    parameters (hosting::parametersInPluginOrder (*instance)), hostSampleRate (sampleRate), hostBlockSize (blockSize)
{
    const int count = getNumParameters();
    if (count < numExpectedParameters)
    {
        std::string names;
        for (std::size_t i = 0; i < parameterCount; ++i)
            names += std::string (i == 0 ? "" : i + 1 == parameterCount ? " and " : ", ") + parameterTable[i].name;
        throw CommandError ("plug-in " + quotedPath (binary) + " does not have the parameters " + names);
    }

    for (int i = 0; i < count; ++i)
        valuesAtLoad.push_back (getParameter (i).getValue());
    // Kept so that resetInstance can load the same binary again.
    binaryFile = binary;
}

HostedPlugin::~HostedPlugin() = default;

hosting::PluginFormat HostedPlugin::getFormat() const
{
    return hosting::formatOfInstance (*instance).value_or (hosting::PluginFormat::vst2);
}

int HostedPlugin::getNumParameters() const { return static_cast<int> (parameters.size()); }

juce::AudioProcessorParameter& HostedPlugin::getParameter (int index) const
{
    return *parameters[static_cast<std::size_t> (index)];
}

float HostedPlugin::getValueAtLoad (int index) const { return valuesAtLoad[static_cast<std::size_t> (index)]; }

void HostedPlugin::setChannelLayout (int numChannels)
{
    // LV2 and CLAP plug-ins have the ports they declare (stereo here): like such a host with a mono
    // track, feed the one channel to both inputs and keep the first output.
    if (numChannels == 1 && hasOnlyStereoPorts())
    {
        // The recursive call sets up the stereo layout; processChannels says how many channels the
        // caller's buffers must then have.
        setChannelLayout (2);
        processChannels = 2;
        return;
    }
    processChannels = numChannels;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    const auto name = set.getDescription().toStdString();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    // Both the host wrapper and the plug-in must accept the layout; the host side is asked first.
    if (! instance->setBusesLayout (layout))
        throw CommandError ("the host side refuses a " + name + " in, " + name + " out layout for this plug-in");
    if (! pluginAcceptsLayout (set, set))
        throw CommandError ("the plug-in does not accept a " + name + " in, " + name + " out layout");
}

bool HostedPlugin::hasOnlyStereoPorts() const
{
    switch (getFormat())
    {
        case hosting::PluginFormat::lv2:
            return true;
        case hosting::PluginFormat::clap:
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            // A CLAP plug-in counts as stereo-only when its declared ports reject mono in and out.
            return ! instance->checkBusesLayoutSupported (mono);
        }
        case hosting::PluginFormat::vst2:
        case hosting::PluginFormat::vst3:
            return false;
    }
    return false;
}

bool HostedPlugin::pluginAcceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    if (getFormat() != hosting::PluginFormat::vst2)
    {
        // VST3 and LV2 hosts ask the plug-in through their own bus-arrangement calls; a CLAP host
        // compares the layout with the ports the plug-in declares.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return instance->checkBusesLayoutSupported (layout);
    }

    juce::SpeakerMappings::VstSpeakerConfigurationHolder inputArrangement (input);
    juce::SpeakerMappings::VstSpeakerConfigurationHolder outputArrangement (output);

    // For VST2 the plug-in itself is asked, and a nonzero return means it takes the arrangement.
    const auto result =
        FrameworkCompat::vst2Dispatcher (instance.get(), Vst2::effSetSpeakerArrangement, 0,
                                         reinterpret_cast<juce::pointer_sized_int> (&inputArrangement.get()),
                                         const_cast<Vst2::VstSpeakerArrangement*> (&outputArrangement.get()), 0.0f);
    return result != 0;
}

void HostedPlugin::applyOptions (const RenderOptions& options)
{
    // --off only ever disables; without it the enable parameter is left as it is.
    if (options.off)
        getParameter (enableParameter).setValueNotifyingHost (0.0f);

    for (int band = 0; band < 3; ++band)
        if (const auto& gain = options.phases[static_cast<std::size_t> (band)])
            getParameter (phase1Parameter + band).setValueNotifyingHost (static_cast<float> (*gain));
    deliverParameterWrites();
}

void HostedPlugin::deliverParameterWrites()
{
    hosting::exchangeParameterEvents (*instance, hostSampleRate, hostBlockSize);
}

bool HostedPlugin::isEnabled() const { return getParameter (enableParameter).getValue() >= 0.5f; }

BandGains HostedPlugin::getGains() const
{
    // The gains run 0..1, so the normalised value the host sees is the gain itself.
    return { getParameter (phase1Parameter).getValue(), getParameter (phase2Parameter).getValue(),
             getParameter (phase3Parameter).getValue() };
}

std::vector<juce::String> HostedPlugin::restoreState (const juce::MemoryBlock& chunk, const std::string& what)
{
    const auto wanted = parseSettingsChunk (chunk, what);

    // Every parameter first moves away from the chunk's value, so that a chunk the plug-in ignores
    // cannot look restored just because it matches what the plug-in already had.
    getParameter (enableParameter).setValueNotifyingHost (wanted.enabled ? 0.0f : 1.0f);
    for (int band = 0; band < 3; ++band)
        getParameter (phase1Parameter + band)
            .setValueNotifyingHost (wanted.gains[static_cast<std::size_t> (band)] < 0.5 ? 1.0f : 0.0f);
    // The moves must reach the plug-in before the chunk does, or LV2 could apply them on top of
    // the restored state.
    deliverParameterWrites();

    const auto refused = [&what] (const std::string& detail)
    { return CommandError ("the plug-in refused " + what + " (" + detail + "); nothing was rendered"); };

    // A CLAP plug-in's state load answers for the plug-in itself; the other formats' calls only
    // say whether the interface takes chunks at all.
    if (! hosting::setStateChunk (*instance, chunk))
        throw getFormat() == hosting::PluginFormat::clap ? refused ("its state extension's load returned false")
                                                         : CommandError ("the plug-in does not take state chunks");
    // Delivers what the restored state changed, so that parameter values and the chunk read back
    // below agree.
    deliverParameterWrites();

    PluginSettings restored;
    try
    {
        // A chunk that no longer parses after loading is reported as a refusal, not as a broken
        // file.
        restored = parseSettingsChunk (getStateChunk(), "its state after loading");
    }
    catch (const CommandError& e)
    {
        throw refused (e.what());
    }

    if (restored.enabled != wanted.enabled)
        throw refused (std::string (rowOf (Parameter::enable).chunkAttribute) + " is " +
                       (restored.enabled ? "1" : "0") + ", the file says " + (wanted.enabled ? "1" : "0"));

    // Half a 0.001 step, and a little for the float the plug-in keeps.
    constexpr double snapTolerance = 0.0005 + 1.0e-6;
    std::vector<juce::String> notes;
    for (std::size_t band = 0; band < 3; ++band)
    {
        const double difference = std::abs (restored.gains[band] - wanted.gains[band]);
        const auto name = juce::String (gainAttributeName (band));
        if (difference > snapTolerance)
            throw refused (name.toStdString() + " is " + juce::String (restored.gains[band], 3).toStdString() +
                           ", the file says " + juce::String (wanted.gains[band]).toStdString());
        // Differences within float rounding give no note.
        if (difference > 1.0e-6)
            notes.push_back (name + " " + juce::String (wanted.gains[band]) + " in the state file snapped to " +
                             juce::String (restored.gains[band], 3));
    }
    return notes;
}

juce::MemoryBlock HostedPlugin::getStateChunk()
{
    auto chunk = hosting::getStateChunk (*instance);
    // Turns the shared function's empty result into an error for the command.
    if (! chunk)
        throw CommandError ("the plug-in gave no state chunk");
    return *chunk;
}

void HostedPlugin::resetInstance (double sampleRate, int blockSize)
{
    // Values of the current instance, including host-added parameters, in the same order as the
    // list.
    std::vector<float> values;
    for (const auto* parameter : parameters)
        values.push_back (parameter->getValue());

    // Created while the old instance still holds the module, so the binary is not loaded again.
    auto fresh = createInstance (binaryFile, sampleRate, blockSize);
    auto freshParameters = hosting::parametersInPluginOrder (*fresh);
    // The counts must match so that each saved value goes to the parameter at the same position.
    if (freshParameters.size() != values.size())
        throw CommandError ("a fresh instance of the plug-in has other parameters");

    // The old instance is released only here, after the fresh one has loaded and passed the check.
    instance = std::move (fresh);
    parameters = std::move (freshParameters);
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;

    // As a host writes them, so that every format delivers them (LV2 with the next block).
    for (std::size_t i = 0; i < values.size(); ++i)
        parameters[i]->setValueNotifyingHost (values[i]);
    deliverParameterWrites();

    // Every value must come back within 1e-6, otherwise the fresh instance cannot be used in place
    // of the old one.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::abs (parameters[i]->getValue() - values[i]) > 1.0e-6f)
            throw CommandError ("a fresh instance of the plug-in did not take the settings in effect");
}

HostedPlugin::Vst2Facts HostedPlugin::getVst2Facts() const
{
    Vst2Facts facts;
    const auto* effect = getEffect (*instance);
    if (effect == nullptr)
        return facts;

    // Asks the dispatcher an opcode with zero arguments and widens the answer.
    auto ask = [this] (int opcode) {
        return static_cast<juce::int64> (FrameworkCompat::vst2Dispatcher (instance.get(), opcode, 0, 0, nullptr, 0.0f));
    };

    // The flags are a 32-bit field of the binary interface; FST declares it pointer-sized.
    facts.flags = static_cast<juce::int64> (effect->flags) & 0xffffffff;
    facts.flagNames = namesOfFlags (facts.flags);
    facts.category = static_cast<int> (ask (Vst2::effGetPlugCategory));
    facts.vendorVersion = ask (Vst2::effGetVendorVersion);
    facts.interfaceVersion = ask (Vst2::effGetVstVersion);
    facts.numPrograms = effect->numPrograms;
    facts.numParams = effect->numParams;
    facts.numInputs = effect->numInputs;
    facts.numOutputs = effect->numOutputs;
    facts.initialDelay = static_cast<int> (effect->initialDelay);
    facts.uniqueId = effect->uniqueID;
    facts.version = effect->version;
    return facts;
}

std::optional<HostedPlugin::ClapFacts> HostedPlugin::getClapFacts() const
{
    // Only an instance made by the CLAP host has an id and version to report.
    const auto* clap = dynamic_cast<const hosting::ClapPluginInstance*> (instance.get());
    if (clap == nullptr)
        return std::nullopt;
    return ClapFacts{ clap->getClapId(), clap->getClapVersion() };
}

juce::MemoryBlock readStateChunkFile (const juce::File& file)
{
    const auto name = "state file " + quotedPath (file);
    // Checked before loading, so an oversized file is never read into memory.
    if (file.getSize() > maxStateChunkBytes)
        throw CommandError (name + " is too large to be a state chunk");

    juce::MemoryBlock chunk;
    if (! file.loadFileAsData (chunk))
        throw CommandError (name + " cannot be read");
    if (chunk.isEmpty())
        throw CommandError (name + " is empty");

    const auto* bytes = static_cast<const char*> (chunk.getData());
    // The FXB/FXP container is recognised by its header so the message can say what to give
    // instead.
    if (chunk.getSize() >= 4 && std::memcmp (bytes, "CcnK", 4) == 0)
        throw CommandError (name + " is an FXB/FXP file; give the raw state chunk (as --save-state writes it)");
    // Needs at least 8 bytes, and the first 4 must be the chunk's own marker.
    if (chunk.getSize() < 8 || std::memcmp (bytes, "VC2!", 4) != 0)
        throw CommandError (name + " is not a state chunk of this plug-in (it does not start with VC2!)");

    return chunk;
}
} // namespace glimmerbox::render

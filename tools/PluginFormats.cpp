/*
 * Loads a plug-in file or bundle through the host class of its format, and reads or writes the
 * plug-in's raw state chunk through that format's own container. loadPlugin picks the format from
 * the path; LV2 goes through loadLv2, which finds the URI in the manifest, adds the bundle's
 * folder to the search path and then checks the process's mapped files to see which bundle the LV2
 * world really loaded. getStateChunk and setStateChunk dispatch on the instance's described
 * format: VST3 unwraps base64 from an XML wrapper and strips the framework trailer, and LV2
 * splices base64 into the Turtle text's string literal. For LV2 and CLAP, parameter writes reach
 * the other side only once exchangeParameterEvents runs.
 */
#include "PluginFormats.h"

#include "ClapPluginInstance.h"
#include "formats/FrameworkCompat.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace glimmerbox::hosting
{
namespace
{
// The framework's VST3 wrapper follows the plug-in's own bytes with a trailer:
// int64 0, private data, int64 size of that data, "JUCEPrivateData".
constexpr char vst3TrailerMagic[] = "JUCEPrivateData";

// Returns the input unchanged unless it ends with the magic text and a plausible size. With
// magicSize 15 the trailer itself is 31 bytes; a 100-byte state whose stored private size is 20
// yields its first 49 bytes.
juce::MemoryBlock withoutVst3Trailer (const juce::MemoryBlock& state)
{
    const auto magicSize = std::strlen (vst3TrailerMagic);
    const auto size = state.getSize();
    const auto* bytes = static_cast<const char*> (state.getData());

    // Too short to hold the magic text and both int64 fields, or not ending in the magic text:
    // there is no trailer.
    if (size < magicSize + 2 * sizeof (juce::uint64) ||
        std::memcmp (bytes + size - magicSize, vst3TrailerMagic, magicSize) != 0)
        return state;

    juce::uint64 privateSize = 0;
    // The size field sits directly before the magic text; memcpy avoids an unaligned read.
    std::memcpy (&privateSize, bytes + size - magicSize - sizeof (privateSize), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const auto trailerSize = magicSize + 2 * sizeof (juce::uint64);
    // A size larger than what precedes the trailer means the bytes only happened to end in the
    // magic text, so the state is kept whole.
    if (privateSize > size - trailerSize)
        return state;

    return { bytes, static_cast<size_t> (size - trailerSize - privateSize) };
}

// The VST3 host keeps the component's state as base64 text in an XML wrapper.
constexpr const char* vst3StateTag = "VST3PluginState";
constexpr const char* vst3ComponentTag = "IComponent";

std::optional<juce::MemoryBlock> vst3ComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock wrapped;
    // The whole VST3 host state comes back as binary-wrapped XML, which getXmlFromBinary unpacks.
    instance.getStateInformation (wrapped);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), static_cast<int> (wrapped.getSize()));
    if (xml == nullptr || ! xml->hasTagName (vst3StateTag))
        return std::nullopt;

    const auto* component = xml->getChildByName (vst3ComponentTag);
    juce::MemoryBlock state;
    // A missing IComponent child or text that is not valid base64 both count as no state.
    if (component == nullptr || ! state.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;
    return state;
}

bool setVst3ComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    // Builds the same wrapper that vst3ComponentState unpacks, so the host hands the chunk to the
    // component as its state. This returns true regardless of what the plug-in does with it.
    juce::XmlElement xml (vst3StateTag);
    xml.createNewChildElement (vst3ComponentTag)->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
    instance.setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
    return true;
}

// The LV2 host saves a state as Turtle text; the plug-in keeps its chunk in one string property
// (base64 text, which needs no escaping) whose URI ends in this.
constexpr const char* lv2StateProperty = ":StateString>";

struct Lv2Literal
{
    // Both stay -1 when no literal is found; callers test start only.
    int start = -1, end = -1; // the text between the quotes
};

Lv2Literal findLv2StateLiteral (const juce::String& turtle)
{
    // Only the first occurrence of the property is used; its value is the next quoted text after
    // it.
    const int property = turtle.indexOf (lv2StateProperty);
    if (property < 0)
        return {};
    const int open = turtle.indexOfChar (property, '"');
    // A missing opening or closing quote gives the empty literal.
    const int close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    if (close < 0)
        return {};
    return { open + 1, close };
}

juce::String lv2StateText (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    // The LV2 host's state is Turtle text, so the bytes are read as UTF-8.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
}

std::optional<juce::MemoryBlock> lv2StateChunk (juce::AudioPluginInstance& instance)
{
    const auto turtle = lv2StateText (instance);
    const auto literal = findLv2StateLiteral (turtle);
    juce::MemoryBlock chunk;
    // Fails when the property is absent or its text is not base64.
    if (literal.start < 0 || ! chunk.fromBase64Encoding (turtle.substring (literal.start, literal.end)))
        return std::nullopt;
    return chunk;
}

bool setLv2StateChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    // The plug-in's own current state is the template: same subject, prefixes and port values.
    const auto turtle = lv2StateText (instance);
    const auto literal = findLv2StateLiteral (turtle);
    if (literal.start < 0)
        return false;

    // Only the base64 text between the quotes is replaced; the subject, prefixes and port values
    // stay as in the current state.
    const auto restored =
        turtle.substring (0, literal.start) + chunk.toBase64Encoding() + turtle.substring (literal.end);
    const auto* text = restored.toRawUTF8();
    // The length includes the terminating zero, so the host receives a null-terminated string.
    instance.setStateInformation (text, static_cast<int> (std::strlen (text) + 1));

    // The template's port values are the ones from before. A state an LV2 host saved carries the
    // port values that go with its chunk, and the host shows and automates those: set the ports to
    // what the plug-in now holds, read back from its own chunk, as such a state would.
    const auto nowSaved = lv2StateChunk (instance);
    // The chunk just loaded is read back and parsed as binary-wrapped XML to learn what the
    // plug-in now holds.
    const auto xml =
        nowSaved ? juce::AudioProcessor::getXmlFromBinary (nowSaved->getData(), static_cast<int> (nowSaved->getSize()))
                 : nullptr;
    const auto parameters = parametersInPluginOrder (instance);
    // Returns true even without updating ports: the chunk was delivered, and a chunk that is not
    // XML or a plug-in missing its own parameters leaves nothing to map. The count check keeps the
    // indexed loop below within the list.
    if (xml == nullptr || parameters.size() < static_cast<size_t> (numPluginParameters))
        return true;

    // Row i of the table is parameter i, since parametersInPluginOrder puts the plug-in's own
    // parameters first in table order. Attributes absent from the chunk leave their parameter as
    // it was.
    for (size_t i = 0; i < glimmerbox::parameterCount; ++i)
        if (const auto* attribute = glimmerbox::parameterTable[i].chunkAttribute; xml->hasAttribute (attribute))
            parameters[i]->setValueNotifyingHost (static_cast<float> (xml->getDoubleAttribute (attribute)));
    return true;
}

// Which files the process has mapped: how to tell which bundle the LV2 world really loaded.
juce::StringArray mappedFiles()
{
    // Each line of /proc/self/maps that names a file has its path starting at the first '/';
    // duplicates from several mappings of one file are dropped. Where that file cannot be opened,
    // the list is empty.
    juce::StringArray files;
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
    {
        const auto slash = line.find ('/');
        if (slash != std::string::npos)
            files.addIfNotAlreadyThere (juce::String (line.substr (slash)));
    }
    return files;
}

// Returns the bundle's own path if any mapped file lies inside it. Otherwise it returns the folder
// of the first newly mapped file under some .lv2 directory, or an empty string. The trailing "/"
// in inside keeps a sibling bundle whose name merely extends this one from matching.
juce::String lv2BundleMappedFrom (const juce::File& bundle, const juce::StringArray& before)
{
    const auto inside = bundle.getFullPathName() + "/";
    juce::String other;
    for (const auto& file : mappedFiles())
    {
        if (file.startsWith (inside))
            return bundle.getFullPathName();
        if (other.isEmpty() && ! before.contains (file) && file.contains (".lv2/"))
            other = file.upToLastOccurrenceOf ("/", false, false);
    }
    return other;
}

LoadResult createFromFormat (juce::AudioPluginFormat& format, const juce::String& identifier, double sampleRate,
                             int blockSize)
{
    LoadResult result;
    result.identifier = identifier;

    juce::OwnedArray<juce::PluginDescription> found;
    // For LV2 the identifier is the plug-in URI; for the file-based formats it is the full path.
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        result.error = "no " + format.getName() + " plug-in found in '" + identifier + "'";
        return result;
    }

    juce::String error;
    // Only the first description found is instantiated.
    result.instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    if (result.instance == nullptr)
        result.error = error.isEmpty() ? juce::String ("it could not be instantiated") : error;
    return result;
}

LoadResult loadLv2 (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto uri = lv2UriOfBundle (bundle);
    if (uri.isEmpty())
    {
        LoadResult result;
        result.error = "'" + bundle.getFullPathName() + "' is not an LV2 bundle holding one plug-in";
        return result;
    }

    // Taken before the format object exists, so that everything the LV2 world maps afterwards
    // counts as new.
    const auto before = mappedFiles();
    juce::LV2PluginFormat format;
    // The format loads its default folders (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2) when it is
    // made; loading one of them again only makes the LV2 world warn on stderr that it reloads every
    // plug-in there.
    if (! format.getDefaultLocationsToSearch().isFileInPath (bundle, false))
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false,
                                      false);
    // Loaded by URI, so the world may resolve it to any bundle on its path that declares the same
    // URI.
    auto result = createFromFormat (format, uri, sampleRate, blockSize);

    if (result.instance != nullptr)
    {
        const auto loadedFrom = lv2BundleMappedFrom (bundle, before);
        if (loadedFrom != bundle.getFullPathName())
        {
            // The instance from the wrong bundle is dropped, so callers see a failed load rather
            // than a different plug-in.
            result.instance.reset();
            result.error = "the LV2 world loaded <" + uri + "> from " +
                           (loadedFrom.isEmpty() ? juce::String ("another bundle") : "'" + loadedFrom + "'") +
                           ", which comes first in its search path (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2)";
        }
    }
    return result;
}
} // namespace

juce::String formatName (PluginFormat format)
{
    switch (format)
    {
        case PluginFormat::vst2:
            return "VST2";
        case PluginFormat::vst3:
            return "VST3";
        case PluginFormat::lv2:
            return "LV2";
        case PluginFormat::clap:
            return "CLAP";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

PluginFormat formatOfPath (const juce::File& path)
{
    if (path.hasFileExtension (".vst3"))
        return PluginFormat::vst3;
    if (path.hasFileExtension (".lv2"))
        return PluginFormat::lv2;
    if (path.hasFileExtension (".clap"))
        return PluginFormat::clap;
    // Any other extension, or none, is taken as VST2.
    return PluginFormat::vst2;
}

std::optional<PluginFormat> formatOfInstance (const juce::AudioPluginInstance& instance)
{
    // JUCE's VST2 host describes its plug-ins as "VST", not "VST2".
    const auto name = instance.getPluginDescription().pluginFormatName;
    if (name == "VST")
        return PluginFormat::vst2;
    if (name == "VST3")
        return PluginFormat::vst3;
    if (name == "LV2")
        return PluginFormat::lv2;
    if (name == "CLAP")
        return PluginFormat::clap;
    return std::nullopt;
}

juce::String lv2UriOfBundle (const juce::File& bundle)
{
    // The manifest names each plug-in as "<uri>" followed by "a lv2:Plugin".
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    juce::StringArray uris;
    // Each occurrence of lv2:Plugin is checked in turn; one that is not the object of an "a"
    // statement is skipped. For "<urn:a:b> a lv2:Plugin" the text before it trims to "<urn:a:b>
    // a", which ends in " a", and the text between the last '<' and '>' gives urn:a:b.
    for (int end = manifest.indexOf ("lv2:Plugin"); end >= 0; end = manifest.indexOf (end + 1, "lv2:Plugin"))
    {
        const auto head = manifest.substring (0, end).trimEnd();
        if (! head.endsWith (" a") && ! head.endsWith ("\ta") && ! head.endsWith ("\na"))
            continue;
        const int close = head.lastIndexOfChar ('>');
        const int open = close < 0 ? -1 : head.substring (0, close).lastIndexOfChar ('<');
        if (open >= 0)
            uris.addIfNotAlreadyThere (head.substring (open + 1, close));
    }
    // A URI repeated in the manifest counts once; zero or several distinct URIs give an empty
    // string.
    return uris.size() == 1 ? uris[0] : juce::String();
}

std::vector<juce::AudioProcessorParameter*> parametersInPluginOrder (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> ordered;
    const auto& all = instance.getParameters();

    for (const auto& row : glimmerbox::parameterTable)
    {
        const auto* name = row.name;
        // Names are compared as the host reports them, cut to 64 characters.
        const auto match = std::find_if (all.begin(), all.end(), [name] (auto* p) { return p->getName (64) == name; });
        if (match == all.end())
            return ordered;
        ordered.push_back (*match);
    }

    // Parameters the host adds keep their own relative order at the end.
    for (auto* parameter : all)
        if (std::find (ordered.begin(), ordered.end(), parameter) == ordered.end())
            ordered.push_back (parameter);
    return ordered;
}

LoadResult loadPlugin (const juce::File& path, double sampleRate, int blockSize)
{
    switch (formatOfPath (path))
    {
        case PluginFormat::vst3:
        {
            juce::VST3PluginFormat format;
            auto result = createFromFormat (format, path.getFullPathName(), sampleRate, blockSize);
            result.format = PluginFormat::vst3;
            return result;
        }
        case PluginFormat::lv2:
        {
            // The LV2 and VST3 results have their format set here; loadClap returns a complete
            // result itself.
            auto result = loadLv2 (path, sampleRate, blockSize);
            result.format = PluginFormat::lv2;
            return result;
        }
        case PluginFormat::clap:
            return loadClap (path, sampleRate, blockSize);
        case PluginFormat::vst2:
            break;
    }

    juce::VSTPluginFormat format;
    // A VST2 result keeps the default format from LoadResult.
    return createFromFormat (format, path.getFullPathName(), sampleRate, blockSize);
}

void exchangeParameterEvents (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    if (auto* clap = dynamic_cast<ClapPluginInstance*> (&instance))
    {
        clap->deliverParameterWrites();
        return;
    }
    if (formatOfInstance (instance) != PluginFormat::lv2)
        return;

    // The one-frame buffer is as wide as the wider side so that processBlock has a channel for
    // every port.
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, 1);
    silence.clear();
    juce::MidiBuffer midi;

    // The LV2 host rebuilds the instance in prepareToPlay from a state of its control ports, which
    // take values set since the last block only when it runs the next: set them again after.
    std::vector<float> values;
    for (const auto* parameter : instance.getParameters())
        values.push_back (parameter->getValue());
    // prepareToPlay rebuilds the LV2 instance from its port state, which can hold stale values.
    instance.prepareToPlay (sampleRate, blockSize);
    // Only values that came back different are written again, so unchanged parameters send no
    // further change notifications.
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* parameter = instance.getParameters()[static_cast<int> (i)];
            ! std::equal_to<>() (parameter->getValue(), values[i]))
            parameter->setValueNotifyingHost (values[i]);

    // The silent frame carries the rewritten port values to the plug-in and any values the plug-in
    // changed back to the host.
    instance.processBlock (silence, midi);
    instance.releaseResources();
}

std::optional<juce::MemoryBlock> getStateChunk (juce::AudioPluginInstance& instance)
{
    std::optional<juce::MemoryBlock> chunk;
    // An instance whose format cannot be told from its description is handled as VST2.
    switch (formatOfInstance (instance).value_or (PluginFormat::vst2))
    {
        case PluginFormat::vst2:
        {
            juce::MemoryBlock raw;
            if (FrameworkCompat::getVst2ChunkData (&instance, raw, false))
                chunk = raw;
            break;
        }
        case PluginFormat::vst3:
            if (const auto state = vst3ComponentState (instance))
                chunk = withoutVst3Trailer (*state);
            break;
        case PluginFormat::lv2:
            chunk = lv2StateChunk (instance);
            break;
        case PluginFormat::clap:
            if (auto* clap = dynamic_cast<ClapPluginInstance*> (&instance))
                chunk = clap->saveState();
            break;
    }

    // A format that returned an empty chunk is reported as giving none.
    if (chunk && chunk->isEmpty())
        return std::nullopt;
    return chunk;
}

bool setStateChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    switch (formatOfInstance (instance).value_or (PluginFormat::vst2))
    {
        case PluginFormat::vst2:
            return FrameworkCompat::setVst2ChunkData (&instance, chunk.getData(), static_cast<int> (chunk.getSize()),
                                                      false);
        case PluginFormat::vst3:
            return setVst3ComponentState (instance, chunk);
        case PluginFormat::lv2:
            return setLv2StateChunk (instance, chunk);
        case PluginFormat::clap:
        {
            auto* clap = dynamic_cast<ClapPluginInstance*> (&instance);
            return clap != nullptr && clap->loadState (chunk.getData(), chunk.getSize());
        }
    }
    // Reached only for a format value outside the enumerators.
    return false;
}
} // namespace glimmerbox::hosting

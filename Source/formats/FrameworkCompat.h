#pragma once

// What differs between the framework generations the plug-in builds with (JUCE 7 on Debian 12,
// JUCE 8 on Debian 13, JUCE 9 on Debian testing) in the framework's interfaces that the format glue,
// the render tool and the tests call, plug-in and hosting side; the build's side is in
// cmake/Framework.cmake. Where the framework keeps its plug-in message thread is
// PluginMessageThread.h's concern, and differences inside the framework's own wrappers are handled
// where each wrapper is compiled (Vst2Wrapper.cpp, Vst3Wrapper.cpp).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#if JUCE_MODULE_AVAILABLE_juce_audio_formats
#include <juce_audio_formats/juce_audio_formats.h>
#endif

#include <cstddef>
#include <memory>
#include <unordered_map>

// The framework's own Linux message pump (what runDispatchLoopUntil uses), for code that has to run
// the message loop without modal loops. JUCE 8 moved it into juce::detail. The framework's plug-in
// message thread header declares it as well, so a file that includes both sees it twice.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wredundant-decls")
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace detail
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace FrameworkCompat
{
// Dispatches one pending message; false when there was none and returnIfNoPendingMessages is set.
inline bool dispatchNextMessage (bool returnIfNoPendingMessages)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#else
    return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#endif
}

// A font of the default typeface at a height. JUCE 8 describes fonts with FontOptions and
// deprecates the constructor that takes the height alone.
inline juce::Font defaultFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height);
#endif
}

// Creates the processor's editor and makes it the active one; call it only while the processor has
// no active editor. JUCE 9 renamed createEditorIfNeeded() (and deprecated the old name, which there
// returns nullptr instead of the active editor when one exists).
template <typename Processor>
juce::AudioProcessorEditor* createEditorAndMakeActive (Processor& processor)
{
#if JUCE_MAJOR_VERSION >= 9
    return processor.createEditorAndMakeActive();
#else
    return processor.createEditorIfNeeded();
#endif
}

#if JUCE_MODULE_AVAILABLE_juce_audio_formats
// A writer of the format's files to the stream, or nullptr; the writer owns the stream, which stays
// the caller's when no writer was made (the framework's own function of these arguments). JUCE 9
// deprecates that function for one that takes AudioFormatWriterOptions, which are built here as that
// function builds them.
inline juce::AudioFormatWriter* createWriterFor (juce::AudioFormat& format, juce::OutputStream* stream,
                                                 double sampleRate, unsigned int numChannels, int bitsPerSample,
                                                 const juce::StringPairArray& metadata, int qualityOptionIndex)
{
#if JUCE_MAJOR_VERSION >= 9
    std::unordered_map<juce::String, juce::String> values;
    for (int i = 0; i < metadata.size(); ++i)
        values[metadata.getAllKeys()[i]] = metadata.getAllValues()[i];
    const auto options = juce::AudioFormatWriterOptions{}
                             .withSampleRate (sampleRate)
                             .withNumChannels (static_cast<int> (numChannels))
                             .withBitsPerSample (bitsPerSample)
                             .withMetadataValues (values)
                             .withQualityOptionIndex (qualityOptionIndex);
    std::unique_ptr<juce::OutputStream> owned (stream);
    auto writer = format.createWriterFor (owned, options);
    if (writer == nullptr)
        static_cast<void> (owned.release()); // still the caller's
    return writer.release();
#else
    return format.createWriterFor (stream, sampleRate, numChannels, bitsPerSample, metadata, qualityOptionIndex);
#endif
}
#endif

// Hosting: JUCE 9 reaches a hosted plug-in's format-specific side through the instance's
// getVSTClient() and getVST3Client(); JUCE 7 and 8 through VSTPluginFormat's static functions and an
// ExtensionsVisitor, both of which JUCE 9 removed. These take the arguments of JUCE 7's static
// functions.
#if JUCE_PLUGINHOST_VST
// The hosted VST2 plug-in's AEffect (the framework's forward declaration), or nullptr for another
// format.
inline const AEffect* vst2Effect (const juce::AudioPluginInstance& instance)
{
#if JUCE_MAJOR_VERSION >= 9
    const auto* client = instance.getVSTClient();
    return client != nullptr ? client->getAEffectPtr() : nullptr;
#else
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override { effect = client.getAEffectPtr(); }
        const AEffect* effect = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.effect;
#endif
}

// The plug-in's dispatcher; 0 for an instance of another format.
inline juce::pointer_sized_int vst2Dispatcher (juce::AudioPluginInstance* instance, juce::int32 opcode,
                                               juce::int32 index, juce::pointer_sized_int value, void* ptr, float opt)
{
#if JUCE_MAJOR_VERSION >= 9
    auto* client = instance != nullptr ? instance->getVSTClient() : nullptr;
    return client != nullptr ? client->dispatcher (opcode, index, value, ptr, opt) : 0;
#else
    return juce::VSTPluginFormat::dispatcher (instance, opcode, index, value, ptr, opt);
#endif
}

// The plug-in's state chunk (a program's with isPreset, else the bank's).
inline bool getVst2ChunkData (juce::AudioPluginInstance* instance, juce::MemoryBlock& result, bool isPreset)
{
#if JUCE_MAJOR_VERSION >= 9
    const auto* client = instance != nullptr ? instance->getVSTClient() : nullptr;
    return client != nullptr && client->getChunkData (result, isPreset);
#else
    return juce::VSTPluginFormat::getChunkData (instance, result, isPreset);
#endif
}

inline bool setVst2ChunkData (juce::AudioPluginInstance* instance, const void* data, int size, bool isPreset)
{
#if JUCE_MAJOR_VERSION >= 9
    auto* client = instance != nullptr ? instance->getVSTClient() : nullptr;
    return client != nullptr && size >= 0 &&
           client->setChunkData ({ static_cast<const std::byte*> (data), static_cast<size_t> (size) }, isPreset);
#else
    return juce::VSTPluginFormat::setChunkData (instance, data, size, isPreset);
#endif
}
#endif

#if JUCE_PLUGINHOST_VST3
// The hosted VST3 plug-in's component, or nullptr for another format.
inline Steinberg::Vst::IComponent* vst3Component (const juce::AudioPluginInstance& instance)
{
#if JUCE_MAJOR_VERSION >= 9
    const auto* client = instance.getVST3Client();
    return client != nullptr ? client->getIComponentPtr() : nullptr;
#else
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.component;
#endif
}
#endif
} // namespace FrameworkCompat

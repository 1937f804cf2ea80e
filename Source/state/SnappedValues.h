#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in stores some values other than the host sets them: the switch as exactly 0 or 1, the
// gains in 0.001 steps. A VST2 host reads the stored value back from the plug-in, but a VST3 host
// keeps a copy of its own, which the framework's wrapper does not update while it hands the host's
// value over. The VST3 wrapper (Vst3Wrapper.cpp) installs here how to tell its host the stored
// value; the processor calls it whenever a host's value was stored differently, on the thread the
// value came on, and again later on the message thread (where the wrapper tells the host at once).
namespace glimmerbox
{
using StoredValueAnnouncer = void (*) (juce::AudioProcessorParameter&, float storedValue);

// Null where the host reads the plug-in's own values. Each format's library has its own.
inline StoredValueAnnouncer& storedValueAnnouncer() noexcept
{
    static StoredValueAnnouncer announcer = nullptr;
    return announcer;
}

// Tells a VST3 host the stored value at once through the edit handler it gave the plug-in. Only for
// the host's user-interface thread, which on Linux need not be the plug-in's message thread: a host
// saves there, and reads its copies of the values together with what it saved.
using HostEditSender = void (*) (Steinberg::FUnknown& componentHandler, juce::AudioProcessorParameter&,
                                 float storedValue);

inline HostEditSender& hostEditSender() noexcept
{
    static HostEditSender sender = nullptr;
    return sender;
}
} // namespace glimmerbox

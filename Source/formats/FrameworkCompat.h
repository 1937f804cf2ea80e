#pragma once

// What differs between the framework generations the plug-in builds with (JUCE 7 on Debian 12,
// JUCE 8 on Debian 13) in the framework's interfaces that the format glue and the tests call; the
// build's side is in cmake/Framework.cmake. Where the framework keeps its plug-in message thread
// is Lv2MessageThread.h's concern, and differences inside the framework's own wrappers are handled
// where each wrapper is compiled (Vst2Wrapper.cpp, Vst3Wrapper.cpp).

#include <juce_graphics/juce_graphics.h>

namespace juce
{
// The framework's own Linux message pump (what runDispatchLoopUntil uses), for code that has to run
// the message loop without modal loops. JUCE 8 moved it into juce::detail.
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace detail
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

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
} // namespace FrameworkCompat

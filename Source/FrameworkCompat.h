#pragma once

// What differs between the framework generations the plug-in builds with (JUCE 7 on Debian 12,
// JUCE 8 on Debian 13), kept in one place; cmake/Framework.cmake has the build's side.

#include <juce_graphics/juce_graphics.h>

namespace FrameworkCompat
{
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

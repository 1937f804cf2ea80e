#pragma once

// The framework's plug-in message thread, which the plug-in runs while no window is open, and the
// loop the host's own calls drive while one is (the LV2 and CLAP windows). The thread opens the X display as it starts
// unless the file that includes this one included LazyXWindowSystem.h first (which says why that matters); the check
// below stops the build otherwise.

#include <juce_core/system/juce_TargetPlatform.h>

#if (JUCE_LINUX || JUCE_BSD) && ! defined(XWindowSystem)
#error "Include LazyXWindowSystem.h first: the message thread would connect to an X server when the plug-in loads"
#endif

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
// The processor classes; the plug-in client's module header stopped including them in JUCE 9.
#include <juce_audio_processors/juce_audio_processors.h>
// JUCE 8 keeps them under detail/.
#if __has_include(<juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>)
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#else
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

// The stand-in is for the framework's code above only.
#undef XWindowSystem

namespace glimmerbox::framework
{
#if JUCE_MAJOR_VERSION >= 8
using juce::detail::HostDrivenEventLoop;
using juce::detail::MessageThread;
#else
using juce::HostDrivenEventLoop;
using juce::MessageThread;
#endif
} // namespace glimmerbox::framework

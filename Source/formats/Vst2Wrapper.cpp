// The framework's VST2 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how).

#include "LazyXWindowSystem.h"

// JUCE 8's wrapper compares a floating-point tail length exactly; its code, not ours to change.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#undef XWindowSystem

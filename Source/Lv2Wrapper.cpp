// The framework's LV2 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how).

#include "LazyXWindowSystem.h"

// The host gets the descriptor of Lv2MinimalHosts.h, which wraps the framework's.
#define lv2_descriptor glimmerboxFrameworkLv2Descriptor
#include <juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp>
#undef lv2_descriptor

#undef XWindowSystem

#include "Lv2MinimalHosts.h"

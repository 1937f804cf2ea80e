// The framework's VST2 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how).

#include "LazyXWindowSystem.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>

#undef XWindowSystem

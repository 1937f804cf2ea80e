// The framework's VST3 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how).

#include "LazyXWindowSystem.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>

#undef XWindowSystem

#pragma once

// formats/: the glue between the plug-in and each format a host loads it in: the framework's VST2
// and VST3 wrappers compiled from our own translation units (their sources stay as the framework
// ships them), our own LV2 entry points (and the LV2 bundle's Turtle files), and the window-system
// stand-in below that they all include first. Each format creates the processor (createPluginFilter)
// and implements its format-neutral hooks (PluginProcessor.h); nothing here includes anything of
// editor/, dsp/, state/ or update/. Nothing outside this folder names a format's types or asks
// which wrapper it runs in.
//
// Included first by each format's translation unit that compiles the framework's plug-in client
// (Vst2Wrapper.cpp, Vst3Wrapper.cpp, Lv2Plugin.cpp and Lv2Ui.cpp), so that loading the plug-in never
// connects to an X server.
//
// On Linux each wrapper starts the framework's plug-in message thread at load, and that thread's
// first act is XWindowSystem::getInstance(), which opens the X display: $DISPLAY, or ":0.0" when
// DISPLAY is unset. A headless host (a render server, a plug-in scanner, a batch tool) then holds a
// connection to whatever server happens to listen on :0, and dies with it when that server exits,
// although the plug-in never showed a window. Here the wrapper's own code sees a window system
// that is only created when something is asked of it, i.e. when the first editor is created.
// The framework's sources stay as they are. A wrapper ends with #undef XWindowSystem.

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// Stands in for XWindowSystem in the wrapper only: getInstance() alone creates nothing, while
// getInstance()->member() reaches the real window system and creates it on first use.
struct GlimmerboxLazyXWindowSystem
{
    struct Access
    {
        XWindowSystem* operator->() const { return XWindowSystem::getInstance(); }
    };

    static Access getInstance() noexcept { return {}; }
};
} // namespace juce

#define XWindowSystem GlimmerboxLazyXWindowSystem
#endif

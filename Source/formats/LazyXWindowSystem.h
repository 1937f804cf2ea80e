#pragma once

// formats/: the glue between the plug-in and each format a host loads it in: our copies of the
// framework's VST2, VST3 and LV2 wrappers (and the LV2 bundle's Turtle files), with the
// window-system stand-in below that they all include first. They reach the plug-in only through the
// framework's interfaces (createPluginFilter, juce::AudioProcessor, juce::AudioProcessorEditor) and
// the stored-value hook of state/SnappedValues.h: nothing here includes anything of editor/, dsp/
// or update/, nor the processor's own header.
//
// Included first by our copies of the framework's plug-in wrappers (Vst2Wrapper.cpp,
// Vst3Wrapper.cpp, Lv2Wrapper.cpp) so that loading the plug-in never connects to an X server.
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

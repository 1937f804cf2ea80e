// The framework's VST2 wrapper, compiled here instead of from the module so that loading the
// plug-in never connects to an X server (LazyXWindowSystem.h says why and how), and the processor
// as a VST2 host meets it.

#include "LazyXWindowSystem.h"

// JUCE 8's wrapper compares a floating-point tail length exactly; its code, not ours to change.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#undef XWindowSystem

#include "PluginProcessor.h"

namespace
{
// When a host deletes the instance while the window is open, the wrapper deletes the editor, then
// hands the message loop back to its own thread and only then destroys the window that held the
// editor, on the host's thread: its thread would meanwhile paint and time a window that is being
// destroyed. The editor takes that window off the screen itself while still on the host's thread.
class Vst2Processor final : public GlimmerboxAudioProcessor
{
public:
    bool editorRemovesEmptyHostWindow() const noexcept override { return true; }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Vst2Processor(); }

// Feeds arbitrary bytes to the saved-state reader. Whatever arrives, the reader must not crash,
// hang or leak, and the parameters must stay inside their ranges afterwards: a damaged project
// must never be able to poison the audio path.
#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
bool gainIsSane (const juce::AudioParameterFloat& gain)
{
    const float value = gain.get();
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

bool enableIsSane (juce::AudioProcessorParameter& enable) { return std::isfinite (enable.getValue()); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static GlimmerboxAudioProcessor processor;

    processor.setStateInformation (data, static_cast<int> (size));

    if (! (gainIsSane (*processor.phase1Param) && gainIsSane (*processor.phase2Param) &&
           gainIsSane (*processor.phase3Param) && enableIsSane (*processor.enableParam)))
        std::abort();

    // What was accepted must write back out as a chunk that reads back to the same values.
    juce::MemoryBlock written;
    processor.getStateInformation (written);
    GlimmerboxAudioProcessor reread;
    reread.setStateInformation (written.getData(), static_cast<int> (written.getSize()));
    if (reread.phase1Param->get() != processor.phase1Param->get() ||
        reread.phase2Param->get() != processor.phase2Param->get() ||
        reread.phase3Param->get() != processor.phase3Param->get() ||
        reread.enableParam->get() != processor.enableParam->get())
        std::abort();

    return 0;
}

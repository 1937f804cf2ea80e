#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The on/off switch. Whatever a host sets (automation curves, generic sliders and validators send
// values such as 0.85) is stored as exactly 0 or 1, on at 0.5 and above. The host then reads back
// at once the value the saved chunk will hold, so its view of the switch does not jump when a
// project is reloaded.
class EnableParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

protected:
    void valueChanged (bool on) override
    {
        // The framework stores the raw value before it calls here; store the snapped one instead.
        // Both read the same through get(), so the audio thread never sees the switch flip.
        auto& asHostSeesIt = static_cast<juce::AudioProcessorParameter&> (*this);
        const float snapped = on ? 1.0f : 0.0f;
        if (! std::equal_to<float>() (asHostSeesIt.getValue(), snapped))
            asHostSeesIt.setValue (snapped);
    }
};

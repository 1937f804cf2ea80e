#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor paints thumbs, the enable face and the readouts into its own picture, so the controls
// laid over that picture must draw nothing while still taking the mouse.
class CustomLookAndFeel : public juce::LookAndFeel_V3
{
public:
    ~CustomLookAndFeel() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
};

// The enable toggle: no tick box (its face is part of the editor's picture).
class CustomLookAndFeel_EnableBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_EnableBtn() override;

    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The update badge: a red disc with a white exclamation mark, whatever image the button holds.
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_NoticationBtn() override;

    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};

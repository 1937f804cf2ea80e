/*
 * Draws almost nothing for the editor's faders and enable toggle, whose thumbs and face are
 * painted into the editor's own picture, so these controls act as invisible mouse targets. Each
 * override still sets low resampling quality on its context. The badge look ignores the button's
 * image and paints its mark at fixed coordinates.
 */
#include "LookAndFeel.h"

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // A fader's only visible output: its area is filled with whatever backgroundColourId gives,
    // and the two calls after it add nothing.
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void CustomLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float, float,
                                                    juce::Slider::SliderStyle, juce::Slider&)
{
    // Only vertical faders use this look; a horizontal one draws no track either.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}

void CustomLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float, float, float,
                                               juce::Slider::SliderStyle, juce::Slider&)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}

CustomLookAndFeel_EnableBtn::~CustomLookAndFeel_EnableBtn() = default;

void CustomLookAndFeel_EnableBtn::drawTickBox (juce::Graphics& g, juce::Component&, float, float, float, float, bool,
                                               bool, bool, bool)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}

CustomLookAndFeel_NoticationBtn::~CustomLookAndFeel_NoticationBtn() = default;

void CustomLookAndFeel_NoticationBtn::drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                                                       const juce::Colour&, float, juce::ImageButton&)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    juce::Path path;
    g.setColour (juce::Colour (0xFFFF0000));
    // Fixed 24-pixel coordinates, not the button's bounds: the disc spans 0 to 24, the bar x 10 to
    // 14 and y 4 to 14, the dot y 17 to 21, both centred on x 12.
    path.addEllipse (0.0f, 0.0f, 24.0f, 24.0f);
    g.fillPath (path);

    // Cleared so that the white fill covers only the bar and dot, not the disc again.
    path.clear();
    g.setColour (juce::Colour (0xFFFFFFFF));
    path.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    path.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.fillPath (path);
}

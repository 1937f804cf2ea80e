// The picture: composed from the window's images off the paint path whenever what it shows has
// changed, and only copied in paint().
#include "PluginEditor.h"

#include "EditorArt.h"

#include <algorithm>
#include <charconv>
#include <cstring>

using namespace EditorArt;

namespace
{
// "%.1f" cut to five characters, independent of the host process's C locale (a host that set a
// locale with a decimal comma must not turn the readout's point into a digit).
void formatReadout (double value, char (&text)[readoutCells + 1]) noexcept
{
    char buffer[512];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1);
    const auto length = result.ec == std::errc() ? std::min<std::ptrdiff_t> (result.ptr - buffer, readoutCells) : 0;
    std::memcpy (text, buffer, static_cast<size_t> (length));
    text[length] = '\0';
}
} // namespace

bool GlimmerboxAudioProcessorEditor::PictureState::operator== (const PictureState& other) const
{
    return enabled == other.enabled && sliderValues == other.sliderValues && readoutValues == other.readoutValues;
}

void GlimmerboxAudioProcessorEditor::handleAsyncUpdate()
{
    drawBG();
    // The tick's repaint may have been served before this composition; show the new picture.
    repaint();
}

GlimmerboxAudioProcessorEditor::PictureState GlimmerboxAudioProcessorEditor::currentPictureState() const
{
    PictureState state;
    state.enabled = enableButton != nullptr && enableButton->getToggleState();
    for (std::size_t band = 0; band < faderCount; ++band)
        state.sliderValues[band] = faders[band]->getValue();
    state.readoutValues = readoutValues;
    return state;
}

//==============================================================================
void GlimmerboxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (backgroundImage, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight(), 0, 0,
                 backgroundImage.getWidth(), backgroundImage.getHeight());
}

void GlimmerboxAudioProcessorEditor::drawBG()
{
    composedState = currentPictureState();
    ++compositionCount;

    juce::Graphics g (backgroundImage);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    g.drawImageAt (background(), 0, 0);

    const auto faces = enableFaces();
    const int faceWidth = faces.getWidth();
    const int faceHeight = faces.getHeight() / 2;
    const bool on = enableButton != nullptr && enableButton->getToggleState();
    g.drawImage (faces, enableFaceX, enableFaceY, faceWidth, faceHeight, 0, on ? faceHeight : 0, faceWidth, faceHeight);

    g.drawImageAt (logo(), logoX, logoY);

    for (std::size_t band = 0; band < faderCount; ++band)
        drawLinearSlider (g, faderX[band], *faders[band]);

    for (std::size_t band = 0; band < faderCount; ++band)
        setNumberDisplay (g, readoutX[band], readoutValues[band]);
}

void GlimmerboxAudioProcessorEditor::drawLinearSlider (juce::Graphics& g, int x, juce::Slider& slider)
{
    // The thumb radius comes from the editor's own (default) look, not the fader's.
    const int radius = getLookAndFeel().getSliderThumbRadius (slider);
    const double value = slider.getValue();
    const int height = slider.getHeight();

    const auto travel = static_cast<float> (height - faderTravelMargin);
    const auto fromTop = static_cast<float> (1.0 - value);
    const int y = static_cast<int> (travel * fromTop + faderThumbTopCentre - static_cast<float> (radius));

    g.drawImageAt (faderThumb(), x, y);
}

void GlimmerboxAudioProcessorEditor::setNumberDisplay (juce::Graphics& g, int x, double value)
{
    const int cellWidth = digitStrip().getWidth();
    const int pointWidth = decimalPoint().getWidth();

    char text[readoutCells + 1] = {};
    formatReadout (value, text);
    const int length = static_cast<int> (std::strlen (text));
    if (length == 0)
        return;

    // Right-aligned in five cells; the point cell is narrower than a digit cell.
    int position = x + (readoutCells - length) * cellWidth;
    drawNum (g, position, text[0]);
    for (int i = 1; i < length; ++i)
    {
        position += text[i - 1] == '.' ? pointWidth : cellWidth;
        drawNum (g, position, text[i]);
    }
}

void GlimmerboxAudioProcessorEditor::drawNum (juce::Graphics& g, int x, char c)
{
    if (c == '.')
    {
        g.drawImageAt (decimalPoint(), x, readoutY);
        return;
    }

    const int digit = c >= '1' && c <= '9' ? c - '0' : 0;
    const auto strip = digitStrip();
    const int cellWidth = strip.getWidth();
    const int cellHeight = strip.getHeight() / 10;
    g.drawImage (strip, x, readoutY, cellWidth, cellHeight, 0, cellHeight * digit, cellWidth, cellHeight);
}

// The editor's controls: building them over the picture, laying them out, and passing what the
// user does to the parameters (and what the host does back to the controls). The picture itself is
// composed in EditorPicture.cpp, the dialogs in EditorDialogs.cpp, the update badge in
// UpdateBadge.cpp.
#include "PluginEditor.h"

#include "EditorArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace EditorArt;

namespace
{
constexpr int tickIntervalMs = 50;
constexpr int parameterNameLength = 100;

// Equal within float rounding: exact for non-finite values, otherwise within the smallest normal
// float or one float epsilon relative to the larger magnitude.
bool nearlyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return std::equal_to<float>() (a, b);

    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

GlimmerboxAudioProcessorEditor::GlimmerboxAudioProcessorEditor (GlimmerboxAudioProcessor& p) :
    GlimmerboxAudioProcessorEditor (p, UpdateSite::getBaseUrl())
{
}

GlimmerboxAudioProcessorEditor::GlimmerboxAudioProcessorEditor (GlimmerboxAudioProcessor& p,
                                                                const juce::String& updateSiteBaseUrl) :
    AudioProcessorEditor (&p),
    audioProcessor (p), updateSiteUrl (updateSiteBaseUrl)
{
    applyLanguageTypeface();

    faderLookAndFeel = std::make_unique<CustomLookAndFeel>();

    backgroundImage = juce::Image (juce::Image::ARGB, editorWidth, editorHeight, true);

    createEnableButton();
    for (std::size_t band = 0; band < faderCount; ++band)
        faders[band] = createFader();

    // The first composition shows the current gains; the controls catch up at the first tick.
    for (std::size_t band = 0; band < faderCount; ++band)
        readoutValues[band] = static_cast<double> (gainOfBand (band).get()) * 100.0;

    setUpLogoButton();
    setUpNotificationButton();

    setSize (editorWidth, editorHeight);
    startTimer (tickIntervalMs);
    drawBG();
    startUpdateCheckOnceShowing();
}

GlimmerboxAudioProcessorEditor::~GlimmerboxAudioProcessorEditor()
{
    stopTimer();
    cancelPendingUpdate();

    // The check's thread is not waited for: it ends by itself (or when the last instance goes) and
    // its answer stays in the shared check, which nothing reads any more. The two dialogs, if still
    // open, close with their members below; they are not modal, so nothing of them outlives this.

    // A window closed in the middle of a drag still closes the host's gesture.
    for (auto*& parameter : openGestures)
        if (auto* open = std::exchange (parameter, nullptr))
            open->endChangeGesture();

    for (auto& fader : faders)
        if (fader != nullptr)
            fader->setLookAndFeel (nullptr);
    if (enableButton != nullptr)
        enableButton->setLookAndFeel (nullptr);
    notificationButton.setLookAndFeel (nullptr);

    closeEmptyHostWindow();
}

void GlimmerboxAudioProcessorEditor::createEnableButton()
{
    enableButton = std::make_unique<juce::ToggleButton>();
    enableButton->setName (audioProcessor.parameter (glimmerbox::Parameter::enable).getName (parameterNameLength));
    enableButton->setToggleState (true, juce::dontSendNotification);
    enableButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The face is part of the picture: a framework focus outline over it would look like a glitch,
    // and the host hands the editor focus whenever its window is activated.
    enableButton->setWantsKeyboardFocus (false);
    enableButton->addListener (this);
    addAndMakeVisible (*enableButton);
    enableLookAndFeel = std::make_unique<CustomLookAndFeel_EnableBtn>();
    enableButton->setLookAndFeel (enableLookAndFeel.get());
}

std::unique_ptr<juce::Slider> GlimmerboxAudioProcessorEditor::createFader()
{
    // The fader moves in the gain's 0.001 steps: 500 pixels of drag cover the whole range, relative
    // to where the drag starts, and a double click returns to half.
    auto slider = std::make_unique<juce::Slider>();
    addAndMakeVisible (*slider);
    slider->setSliderStyle (juce::Slider::LinearVertical);
    slider->addListener (this);
    slider->setRange (0.0, 1.0, 0.001);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider->setMouseDragSensitivity (500);
    slider->setDoubleClickReturnValue (true, 0.5);
    slider->setSliderSnapsToMousePosition (false);
    slider->setLookAndFeel (faderLookAndFeel.get());
    return slider;
}

void GlimmerboxAudioProcessorEditor::setUpLogoButton()
{
    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.setToggleState (true, juce::dontSendNotification);
    logoButton.addListener (this);
}

//==============================================================================
void GlimmerboxAudioProcessorEditor::resized()
{
    const auto faces = enableFaces();
    if (enableButton != nullptr)
        enableButton->setBounds (enableFaceX, enableFaceY, faces.getWidth(), faces.getHeight() / 2);

    static_assert (std::size (faderX) == faderCount && std::size (readoutX) == faderCount,
                   "the picture places one fader and one readout per band gain");
    const int thumbWidth = faderThumb().getWidth();
    for (std::size_t band = 0; band < faderCount; ++band)
        faders[band]->setBounds (faderX[band], faderTop, thumbWidth, faderHeight);

    const auto logoImage = logo();
    logoButton.setBounds (logoX, logoY, logoImage.getWidth(), logoImage.getHeight());
    notificationButton.setBounds (badgeX, badgeY, badgeSize, badgeSize);
}

void GlimmerboxAudioProcessorEditor::timerCallback()
{
    enableButton->setToggleState (audioProcessor.isEnabled(), juce::dontSendNotification);

    for (std::size_t band = 0; band < faderCount; ++band)
    {
        const auto value = static_cast<double> (gainOfBand (band).get());
        faders[band]->setValue (value, juce::dontSendNotification);
        readoutValues[band] = value * 100.0;
    }

    collectUpdateResult();
    followHostWindow();
    startUpdateCheckOnceShowing();

    if (! isShowing())
        return;

    notificationButton.setVisible (updateAvailable.load());

    if (isUpdatePending())
        return;

    // An unchanged picture is neither recomposed nor repainted, so an idle window costs nothing.
    if (currentPictureState() != composedState)
    {
        triggerAsyncUpdate();
        repaint();
    }
}

void GlimmerboxAudioProcessorEditor::visibilityChanged()
{
    startUpdateCheckOnceShowing();
    followHostWindow();
}

void GlimmerboxAudioProcessorEditor::parentHierarchyChanged()
{
    if (auto* top = getTopLevelComponent(); top != this && top->isOnDesktop())
        hostWindow = top;

    startUpdateCheckOnceShowing();
    followHostWindow();
}

//==============================================================================
int GlimmerboxAudioProcessorEditor::faderIndex (const juce::Slider* slider) const noexcept
{
    for (std::size_t band = 0; band < faderCount; ++band)
        if (slider != nullptr && slider == faders[band].get())
            return static_cast<int> (band);
    return -1;
}

juce::AudioParameterFloat& GlimmerboxAudioProcessorEditor::gainOfBand (std::size_t band) const noexcept
{
    // Every band gain of the table is a float parameter (the processor makes it so).
    return static_cast<juce::AudioParameterFloat&> (audioProcessor.parameter (glimmerbox::bandGains[band]));
}

juce::AudioParameterFloat* GlimmerboxAudioProcessorEditor::gainOfFader (const juce::Slider* slider) const noexcept
{
    const int index = faderIndex (slider);
    return index >= 0 ? &gainOfBand (static_cast<std::size_t> (index)) : nullptr;
}

void GlimmerboxAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* parameter = gainOfFader (slider))
    {
        parameter->beginChangeGesture();
        openGestures[static_cast<size_t> (faderIndex (slider))] = parameter;
    }
}

void GlimmerboxAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* parameter = gainOfFader (slider))
    {
        parameter->endChangeGesture();
        openGestures[static_cast<size_t> (faderIndex (slider))] = nullptr;
    }
}

void GlimmerboxAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* parameter = gainOfFader (slider);
    if (parameter == nullptr)
        return;

    const auto newValue = static_cast<float> (slider->getValue());
    if (nearlyEqual (newValue, parameter->get()))
        return;

    // The value the parameter will store, so that the host hears that one and not a neighbour.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->range.snapToLegalValue (newValue)));
}

void GlimmerboxAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &logoButton || button == &notificationButton)
    {
        showAboutDialog();
        return;
    }

    if (button != nullptr && button == enableButton.get())
        clickEnableButton();
}

void GlimmerboxAudioProcessorEditor::clickEnableButton()
{
    auto& parameter = static_cast<juce::AudioParameterBool&> (audioProcessor.parameter (glimmerbox::Parameter::enable));

    // The button has already flipped its state for this click.
    const bool on = enableButton->getToggleState();
    parameter.beginChangeGesture();
    if (parameter.get() != on)
        parameter.setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter.endChangeGesture();
}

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

const char* const phaseIDs[] = { "dbPhase1", "dbPhase2", "dbPhase3" };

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
    setupSquareLookAndFeelColours (*faderLookAndFeel);

    backgroundImage = juce::Image (juce::Image::ARGB, editorWidth, editorHeight, true);

    for (auto* parameter : audioProcessor.getParameters())
    {
        if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            if (boolParameter->paramID == "dbEnable")
                createEnableButton (*boolParameter);
            else
                showParameterError (boolParameter->paramID);
        }

        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            const auto& id = floatParameter->paramID;
            if (id == phaseIDs[0] || id == phaseIDs[1] || id == phaseIDs[2])
                createFader (*floatParameter, id);
            else
                showParameterError (id);
        }
    }

    // The first composition shows the current gains; the controls catch up at the first tick.
    readoutValue1 = static_cast<double> (audioProcessor.phase1Param->get()) * 100.0;
    readoutValue2 = static_cast<double> (audioProcessor.phase2Param->get()) * 100.0;
    readoutValue3 = static_cast<double> (audioProcessor.phase3Param->get()) * 100.0;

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

    for (auto* slider : { phaseSlider1.get(), phaseSlider2.get(), phaseSlider3.get() })
        if (slider != nullptr)
            slider->setLookAndFeel (nullptr);
    if (enableButton != nullptr)
        enableButton->setLookAndFeel (nullptr);
    notificationButton.setLookAndFeel (nullptr);

    closeEmptyHostWindow();
}

void GlimmerboxAudioProcessorEditor::createEnableButton (juce::AudioProcessorParameter& parameter)
{
    enableButton = std::make_unique<juce::ToggleButton>();
    enableButton->setName (parameter.getName (parameterNameLength));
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

void GlimmerboxAudioProcessorEditor::createFader (juce::AudioProcessorParameter& parameter, const juce::String& id)
{
    auto slider = std::make_unique<juce::Slider>();
    slider->setName (parameter.getName (parameterNameLength));
    addAndMakeVisible (*slider);
    slider->setSliderStyle (juce::Slider::LinearVertical);
    slider->addListener (this);
    slider->setRange (0.0, 1.0, 0.001);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider->setMouseDragSensitivity (500);
    slider->setDoubleClickReturnValue (true, 0.5);
    slider->setSliderSnapsToMousePosition (false);
    slider->setLookAndFeel (faderLookAndFeel.get());

    if (id == phaseIDs[0])
        phaseSlider1 = std::move (slider);
    else if (id == phaseIDs[1])
        phaseSlider2 = std::move (slider);
    else
        phaseSlider3 = std::move (slider);
}

void GlimmerboxAudioProcessorEditor::setUpLogoButton()
{
    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.setToggleState (true, juce::dontSendNotification);
    logoButton.addListener (this);
}

void GlimmerboxAudioProcessorEditor::showParameterError (const juce::String& parameterID)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "ParamError",
                                            "paramID : " + parameterID);
}

//==============================================================================
void GlimmerboxAudioProcessorEditor::resized()
{
    const auto faces = enableFaces();
    if (enableButton != nullptr)
        enableButton->setBounds (enableFaceX, enableFaceY, faces.getWidth(), faces.getHeight() / 2);

    const int thumbWidth = faderThumb().getWidth();
    juce::Slider* const sliders[] = { phaseSlider1.get(), phaseSlider2.get(), phaseSlider3.get() };
    for (int i = 0; i < 3; ++i)
        if (sliders[i] != nullptr)
            sliders[i]->setBounds (faderX[i], faderTop, thumbWidth, faderHeight);

    const auto logoImage = logo();
    logoButton.setBounds (logoX, logoY, logoImage.getWidth(), logoImage.getHeight());
    notificationButton.setBounds (badgeX, badgeY, badgeSize, badgeSize);
}

void GlimmerboxAudioProcessorEditor::timerCallback()
{
    if (enableButton != nullptr)
        enableButton->setToggleState (audioProcessor.enableParam->get(), juce::dontSendNotification);

    juce::Slider* const sliders[] = { phaseSlider1.get(), phaseSlider2.get(), phaseSlider3.get() };
    const juce::AudioParameterFloat* const gains[] = { audioProcessor.phase1Param, audioProcessor.phase2Param,
                                                       audioProcessor.phase3Param };
    double* const readouts[] = { &readoutValue1, &readoutValue2, &readoutValue3 };

    for (int i = 0; i < 3; ++i)
    {
        const auto value = static_cast<double> (gains[i]->get());
        if (sliders[i] != nullptr)
            sliders[i]->setValue (value, juce::dontSendNotification);
        *readouts[i] = value * 100.0;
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
int GlimmerboxAudioProcessorEditor::sliderIndex (const juce::Slider* slider) const noexcept
{
    if (slider == nullptr)
        return -1;
    if (slider == phaseSlider1.get())
        return 0;
    if (slider == phaseSlider2.get())
        return 1;
    if (slider == phaseSlider3.get())
        return 2;
    return -1;
}

juce::AudioParameterFloat* GlimmerboxAudioProcessorEditor::getParameterForSlider (juce::Slider* slider)
{
    if (slider == nullptr)
        return nullptr;

    for (auto* parameter : audioProcessor.getParameters())
        if (parameter->getName (parameterNameLength) == slider->getName())
            return dynamic_cast<juce::AudioParameterFloat*> (parameter);

    return nullptr;
}

void GlimmerboxAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
    {
        parameter->beginChangeGesture();
        if (const int index = sliderIndex (slider); index >= 0)
            openGestures[static_cast<size_t> (index)] = parameter;
    }
}

void GlimmerboxAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
    {
        parameter->endChangeGesture();
        if (const int index = sliderIndex (slider); index >= 0)
            openGestures[static_cast<size_t> (index)] = nullptr;
    }
}

void GlimmerboxAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* parameter = getParameterForSlider (slider);
    if (parameter == nullptr || sliderIndex (slider) < 0)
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

    if (button != nullptr)
        clickEnableButton (*button);
}

void GlimmerboxAudioProcessorEditor::clickEnableButton (juce::Button& button)
{
    juce::AudioParameterBool* parameter = nullptr;
    for (auto* candidate : audioProcessor.getParameters())
    {
        if (candidate->getName (parameterNameLength) == button.getName())
        {
            parameter = dynamic_cast<juce::AudioParameterBool*> (candidate);
            break;
        }
    }

    if (parameter == nullptr || &button != enableButton.get())
        return;

    // The button has already flipped its state for this click.
    const bool on = button.getToggleState();
    parameter->beginChangeGesture();
    if (parameter->get() != on)
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

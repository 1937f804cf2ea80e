#include "PluginEditor.h"

#include "GlimmerboxImages.h"
#include "HostWindow.h"
#include "Localisation.h"
#include "SystemFonts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace
{
// Fixed positions of the composed picture.
constexpr int enableFaceX = 22, enableFaceY = 11;
constexpr int logoX = 539, logoY = 12;
constexpr int faderTop = 88, faderHeight = 265;
constexpr int faderX[] = { 140, 330, 520 };
constexpr int readoutX[] = { 163, 353, 543 };
constexpr int readoutY = 339;
constexpr int readoutCells = 5;
constexpr int badgeX = 770, badgeY = 6, badgeSize = 24;
constexpr int tickIntervalMs = 50;
constexpr int parameterNameLength = 100;

const char* const phaseIDs[] = { "dbPhase1", "dbPhase2", "dbPhase3" };

juce::Image backgroundArt()
{
    return juce::ImageCache::getFromMemory (GlimmerboxImages::temp1, GlimmerboxImages::temp1Size);
}
juce::Image decimalPoint()
{
    return juce::ImageCache::getFromMemory (GlimmerboxImages::temp2, GlimmerboxImages::temp2Size);
}
juce::Image enableFaces()
{
    return juce::ImageCache::getFromMemory (GlimmerboxImages::temp3, GlimmerboxImages::temp3Size);
}
juce::Image logo() { return juce::ImageCache::getFromMemory (GlimmerboxImages::temp4, GlimmerboxImages::temp4Size); }
juce::Image digitStrip()
{
    return juce::ImageCache::getFromMemory (GlimmerboxImages::temp5, GlimmerboxImages::temp5Size);
}
juce::Image faderThumb()
{
    return juce::ImageCache::getFromMemory (GlimmerboxImages::temp6, GlimmerboxImages::temp6Size);
}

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

// An alert window shown as an ordinary window of its own. The framework's buttons and its Escape
// key only end a modal state, and a modal component lets a host that closes the plug-in's window
// delete the editor late, after the host has destroyed the window around it. Here they report
// their result to onAnswer instead: the button's return value, 0 for Escape or a close request.
class PlainAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    std::function<void (int)> onAnswer;

    void addAnswerButton (const juce::String& buttonText, int result)
    {
        addButton (buttonText, result);
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getCommandID() == result)
                button->onClick = [this, result] { answer (result); };
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.isKeyCode (juce::KeyPress::escapeKey))
        {
            answer (0);
            return true;
        }
        return juce::AlertWindow::keyPressed (key);
    }

    void userTriedToCloseWindow() override { answer (0); }

private:
    void answer (int result)
    {
        if (onAnswer != nullptr)
            onAnswer (result);
    }
};
} // namespace

bool GlimmerboxAudioProcessorEditor::PictureState::operator== (const PictureState& other) const
{
    return enabled == other.enabled && sliderValues == other.sliderValues && readoutValues == other.readoutValues;
}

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

// When a host deletes the instance while the window is open, the framework's VST2 wrapper deletes
// this editor, then hands the message loop back to its own thread and only then destroys the
// window that held the editor, on the host's thread: the framework's thread would meanwhile paint
// and time a window that is being destroyed, and crashed the host now and then. Closing that
// window here, still on the host's thread, leaves it nothing to run.
void GlimmerboxAudioProcessorEditor::closeEmptyHostWindow()
{
    if (audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_VST)
        return;

    if (hostWindow != nullptr && hostWindow->getNumChildComponents() == 0 && hostWindow->isOnDesktop())
    {
        movePointerOffWindow (*hostWindow);
        hostWindow->removeFromDesktop();
    }
}

// The same hand-over: the framework's thread's first messages include a mouse update (queued when
// the editor left the window), which goes to the component under the pointer. While a dialog is
// open the picture takes no clicks, so that component is the wrapper's window itself, freed by the
// host's thread meanwhile. The pointer leaves the window now, on the host's thread, as on an X
// leave event.
void GlimmerboxAudioProcessorEditor::movePointerOffWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;

    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == &window)
            peer->handleMouseEvent (source.getType(), juce::MouseInputSource::offscreenMousePos,
                                    juce::ModifierKeys::currentModifiers.withoutMouseButtons(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis(), {}, source.getIndex());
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

void GlimmerboxAudioProcessorEditor::setUpNotificationButton()
{
    addAndMakeVisible (notificationButton);
    notificationLookAndFeel = std::make_unique<CustomLookAndFeel_NoticationBtn>();
    notificationButton.setLookAndFeel (notificationLookAndFeel.get());
    notificationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState (true, juce::dontSendNotification);
    notificationButton.addListener (this);
    notificationButton.setVisible (false);

    // The image button only paints while it holds an image; its look draws the badge instead.
    const auto image = logo();
    const auto clear = juce::Colours::transparentBlack;
    notificationButton.setImages (false, false, false, image, 1.0f, clear, image, 1.0f, clear, image, 1.0f, clear,
                                  0.0f);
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
    const juce::Slider* const sliders[] = { phaseSlider1.get(), phaseSlider2.get(), phaseSlider3.get() };
    for (int i = 0; i < 3; ++i)
        state.sliderValues[static_cast<size_t> (i)] = sliders[i] != nullptr ? sliders[i]->getValue() : 0.0;
    state.readoutValues = { readoutValue1, readoutValue2, readoutValue3 };
    return state;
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

    g.drawImageAt (backgroundArt(), 0, 0);

    const auto faces = enableFaces();
    const int faceWidth = faces.getWidth();
    const int faceHeight = faces.getHeight() / 2;
    const bool on = enableButton != nullptr && enableButton->getToggleState();
    g.drawImage (faces, enableFaceX, enableFaceY, faceWidth, faceHeight, 0, on ? faceHeight : 0, faceWidth, faceHeight);

    g.drawImageAt (logo(), logoX, logoY);

    juce::Slider* const sliders[] = { phaseSlider1.get(), phaseSlider2.get(), phaseSlider3.get() };
    for (int i = 0; i < 3; ++i)
        if (sliders[i] != nullptr)
            drawLinearSlider (g, faderX[i], *sliders[i]);

    setNumberDisplay (g, readoutX[0], readoutValue1);
    setNumberDisplay (g, readoutX[1], readoutValue2);
    setNumberDisplay (g, readoutX[2], readoutValue3);
}

void GlimmerboxAudioProcessorEditor::drawLinearSlider (juce::Graphics& g, int x, juce::Slider& slider)
{
    // The thumb radius comes from the editor's own (default) look, not the fader's.
    const int radius = getLookAndFeel().getSliderThumbRadius (slider);
    const double value = slider.getValue();
    const int height = slider.getHeight();

    const auto travel = static_cast<float> (height - 70);
    const auto fromTop = static_cast<float> (1.0 - value);
    const int y = static_cast<int> (travel * fromTop + 95.0f - static_cast<float> (radius));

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

//==============================================================================
void GlimmerboxAudioProcessorEditor::applyLanguageTypeface()
{
    const auto typeface = SystemFonts::getDialogTypefaceName (Localisation::getFirstPreferredLanguage());

    if (typeface.isNotEmpty())
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (typeface);
}

void GlimmerboxAudioProcessorEditor::showAboutDialog()
{
    const auto texts = Localisation::getAboutTexts (Localisation::getInterfaceLanguage());

    collectUpdateResult();

    if (updateAvailable.load())
        showUpdatePrompt (texts.title, texts.body);
    else
        openAboutWindow (texts.title, texts.body);
}

void GlimmerboxAudioProcessorEditor::openAboutWindow (const juce::String& title, const juce::String& body)
{
    auto window = std::make_unique<PlainAlertWindow> (title, body, juce::MessageBoxIconType::NoIcon);
    window->addAnswerButton (Localisation::aboutButtonText, 1);

    juce::Component::SafePointer<GlimmerboxAudioProcessorEditor> editor (this);
    window->onAnswer = [editor, shown = window.get()] (int)
    {
        if (editor != nullptr)
            editor->closeDialog (*shown);
    };

    aboutWindow = std::move (window);
    showDialog (*aboutWindow);
}

void GlimmerboxAudioProcessorEditor::showUpdatePrompt (const juce::String& aboutTitle, const juce::String& aboutBody)
{
    const auto texts = Localisation::getUpdatePromptTexts (Localisation::getInterfaceLanguage());

    auto window =
        std::make_unique<PlainAlertWindow> (texts.title, texts.message, juce::MessageBoxIconType::WarningIcon);
    window->addAnswerButton (texts.openButton, 1);
    window->addAnswerButton (texts.laterButton, 2);

    juce::Component::SafePointer<GlimmerboxAudioProcessorEditor> editor (this);
    window->onAnswer = [editor, shown = window.get(), aboutTitle, aboutBody] (int result)
    {
        // The prompt is deleted with its editor, so an answer always finds the editor alive; the
        // check only guards against a future change of ownership.
        if (editor == nullptr)
            return;

        editor->closeDialog (*shown);

        if (result == 1)
            UpdateSite::getHomePageUrl (editor->updateSiteUrl).launchInDefaultBrowser();
        else
            editor->openAboutWindow (aboutTitle, aboutBody);
    };

    updatePrompt = std::move (window);
    showDialog (*updatePrompt);
}

void GlimmerboxAudioProcessorEditor::showDialog (juce::AlertWindow& dialog)
{
    // The framework's alert window has its native window from its constructor on and gives it the
    // size of the text alone before the buttons come. A window manager that handles the second size
    // late can keep the first and show the dialog cut off under the text, without its buttons. Made
    // anew here, with the dialog complete, the native window is only ever given the whole size.
    if (auto* peer = dialog.getPeer())
    {
        const auto styleFlags = peer->getStyleFlags();
        dialog.removeFromDesktop();
        dialog.addToDesktop (styleFlags);
    }

    openDialog = &dialog;
    // The picture stays as it is under the dialog and takes no clicks, as under a modal one.
    setInterceptsMouseClicks (false, false);

    HostWindow::keepAbove (dialog, *this);
    dialog.setVisible (true);
    dialog.toFront (true);
    dialog.grabKeyboardFocus();
    followHostWindow();
}

void GlimmerboxAudioProcessorEditor::closeDialog (juce::AlertWindow& dialog)
{
    dialog.setVisible (false);

    if (openDialog == &dialog)
    {
        openDialog = nullptr;
        setInterceptsMouseClicks (true, true);
    }
}

// An open dialog leaves the screen with the plug-in's window, also when the host only hides its
// own window around it, and comes back with it.
void GlimmerboxAudioProcessorEditor::followHostWindow()
{
    if (openDialog == nullptr)
        return;

    const bool windowOnScreen = isShowing() && ! HostWindow::isHiddenByHost (*this);
    if (openDialog->isVisible() == windowOnScreen)
        return;

    openDialog->setVisible (windowOnScreen);
    if (windowOnScreen)
        openDialog->toFront (true);
}

// Hosts create an editor only to ask for its size and then delete it: only an editor that reaches
// the screen asks the server.
void GlimmerboxAudioProcessorEditor::startUpdateCheckOnceShowing()
{
    if (updateCheck == nullptr && isShowing())
        checkForUpdate();
}

void GlimmerboxAudioProcessorEditor::checkForUpdate()
{
    updateCheck = audioProcessor.getUpdateChecker().start (updateSiteUrl);
}

void GlimmerboxAudioProcessorEditor::collectUpdateResult()
{
    if (updateCheck != nullptr && updateCheck->isUpdateAvailable())
        updateAvailable = true;
}

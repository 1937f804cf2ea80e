// The dialogs (the about window and the update prompt), the window class they are shown in, and how
// they and the editor follow the host's window.
#include "PluginEditor.h"

#include "HostWindow.h"
#include "Localisation.h"
#include "SystemFonts.h"

#include <functional>

namespace
{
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

// When a host deletes the instance while the window is open, some formats delete this editor, then
// hand the message loop back to the framework's thread and only then destroy the window that held
// the editor, on the host's thread: the framework's thread would meanwhile paint and time a window
// that is being destroyed, and crashed the host now and then. Closing that window here, still on
// the host's thread, leaves it nothing to run.
void GlimmerboxAudioProcessorEditor::closeEmptyHostWindow()
{
    if (! audioProcessor.editorRemovesEmptyHostWindow())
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

// The update badge: the editor's check for a newer version, started once the window is on screen,
// and the badge that shows what it found.
#include "PluginEditor.h"

#include "EditorArt.h"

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
    const auto image = EditorArt::logo();
    const auto clear = juce::Colours::transparentBlack;
    notificationButton.setImages (false, false, false, image, 1.0f, clear, image, 1.0f, clear, image, 1.0f, clear,
                                  0.0f);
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

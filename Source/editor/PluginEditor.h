#pragma once

// editor/: the plug-in's window. The picture and its controls (PluginEditor.cpp, EditorPicture.cpp,
// EditorArt.h), the dialogs and how they follow the host's window (EditorDialogs.cpp,
// HostWindow.h), the update badge (UpdateBadge.cpp), and their looks, texts and fonts. It reaches
// the plug-in only through the processor's interface (PluginProcessor.h), the parameter table and
// the update check's interface (update/UpdateCheck.h): the build gives it no way to include dsp/,
// state/ or formats/. The rest of the plug-in includes nothing of this folder but this header,
// which the processor needs to create the editor.

#include "LookAndFeel.h"
#include "PluginProcessor.h"
#include "update/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

// The plug-in window: a fixed 800x420 picture composed from bitmap images, with transparent
// controls laid over it. The controls follow the parameters through a 50 ms poll; the picture is
// recomposed off the paint path and only copied in paint().
class GlimmerboxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Slider::Listener,
                                       public juce::Timer,
                                       public juce::Button::Listener,
                                       public juce::AsyncUpdater
{
public:
    explicit GlimmerboxAudioProcessorEditor (GlimmerboxAudioProcessor&);

    // Asks the given site ("scheme://host[:port]") instead of the maker's, for tests.
    GlimmerboxAudioProcessorEditor (GlimmerboxAudioProcessor&, const juce::String& updateSiteBaseUrl);
    ~GlimmerboxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void drawBG();
    void drawLinearSlider (juce::Graphics&, int x, juce::Slider&);
    void setNumberDisplay (juce::Graphics&, int x, double value);
    void drawNum (juce::Graphics&, int x, char c);

    // A click on the logo or the badge: the update prompt once an update has been reported,
    // otherwise the about window.
    void showAboutDialog();

    // The dialogs and buttons, for tests. The dialogs are ordinary windows, never modal: a host
    // that closes the plug-in's window while one is open must find nothing that postpones deleting
    // the editor. While one is open the editor takes no clicks.
    juce::AlertWindow* getAboutWindow() const noexcept { return aboutWindow.get(); }
    juce::AlertWindow* getUpdatePrompt() const noexcept { return updatePrompt.get(); }
    // The dialog waiting for an answer (possibly hidden along with the host's window), or null.
    juce::AlertWindow* getOpenDialog() const noexcept { return openDialog; }
    juce::Button& getLogoButton() noexcept { return logoButton; }
    juce::Button& getNotificationButton() noexcept { return notificationButton; }
    const UpdateCheck* getUpdateCheck() const noexcept { return updateCheck.get(); }

    // The composed picture, for tests and screenshots.
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    // How many times the picture has been composed.
    int getCompositionCount() const noexcept { return compositionCount; }

    static constexpr int editorWidth = 800;
    static constexpr int editorHeight = 420;

private:
    // One value per fader, in band order (the table's band gains).
    static constexpr std::size_t faderCount = glimmerbox::bandGains.size();
    template <typename Value>
    using PerFader = std::array<Value, faderCount>;

    // What the picture shows; an unchanged snapshot needs no recomposition.
    struct PictureState
    {
        bool enabled = false;
        PerFader<double> sliderValues{};
        PerFader<double> readoutValues{};

        bool operator== (const PictureState&) const;
        bool operator!= (const PictureState& other) const { return ! (*this == other); }
    };

    // The controls (PluginEditor.cpp).
    void createEnableButton();
    std::unique_ptr<juce::Slider> createFader();
    void setUpLogoButton();
    void clickEnableButton();
    int faderIndex (const juce::Slider*) const noexcept;
    juce::AudioParameterFloat* gainOfFader (const juce::Slider*) const noexcept;
    juce::AudioParameterFloat& gainOfBand (std::size_t band) const noexcept;

    // The picture (EditorPicture.cpp).
    PictureState currentPictureState() const;

    // The dialogs and the host's window (EditorDialogs.cpp).
    static void applyLanguageTypeface();
    void openAboutWindow (const juce::String& title, const juce::String& body);
    void showUpdatePrompt (const juce::String& aboutTitle, const juce::String& aboutBody);
    void showDialog (juce::AlertWindow&);
    void closeDialog (juce::AlertWindow&);
    void followHostWindow();
    void closeEmptyHostWindow();
    static void movePointerOffWindow (juce::Component&);

    // The update badge (UpdateBadge.cpp).
    void setUpNotificationButton();
    void startUpdateCheckOnceShowing();
    void checkForUpdate();
    void collectUpdateResult();

    juce::Image backgroundImage;
    GlimmerboxAudioProcessor& audioProcessor;

    // Declared before the controls so that they outlive every control that uses them.
    std::unique_ptr<CustomLookAndFeel> faderLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_EnableBtn> enableLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationLookAndFeel;

    std::unique_ptr<juce::ToggleButton> enableButton;
    juce::ImageButton logoButton;
    PerFader<std::unique_ptr<juce::Slider>> faders;
    PerFader<double> readoutValues{};
    juce::ImageButton notificationButton;
    std::atomic<bool> updateAvailable{ false };
    std::unique_ptr<juce::AlertWindow> updatePrompt;
    std::unique_ptr<juce::AlertWindow> aboutWindow;
    juce::AlertWindow* openDialog = nullptr;
    // The window the framework's wrapper holds the editor in, kept past the editor's removal from it.
    juce::Component::SafePointer<juce::Component> hostWindow;

    // The site asked for updates and opened from the prompt, and this editor's check of it, started
    // when the editor first shows on screen (hosts build an editor just to ask for its size). The
    // check is shared with its worker thread, so a late answer lands there and not in a destroyed
    // editor.
    const juce::String updateSiteUrl;
    std::shared_ptr<UpdateCheck> updateCheck;

    // Gestures opened by a drag that has not ended yet, closed if the window goes away mid-drag.
    PerFader<juce::AudioParameterFloat*> openGestures{};
    PictureState composedState;
    int compositionCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimmerboxAudioProcessorEditor)
};

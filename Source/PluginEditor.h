#pragma once

#include "LookAndFeel.h"
#include "PluginProcessor.h"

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
    ~GlimmerboxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);

    void drawBG();
    void drawLinearSlider (juce::Graphics&, int x, juce::Slider&);
    void setNumberDisplay (juce::Graphics&, int x, double value);
    void drawNum (juce::Graphics&, int x, char c);

    // The composed picture, for tests and screenshots.
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    // How many times the picture has been composed.
    int getCompositionCount() const noexcept { return compositionCount; }

    static constexpr int editorWidth = 800;
    static constexpr int editorHeight = 420;

private:
    // What the picture shows; an unchanged snapshot needs no recomposition.
    struct PictureState
    {
        bool enabled = false;
        std::array<double, 3> sliderValues {};
        std::array<double, 3> readoutValues {};

        bool operator== (const PictureState&) const;
        bool operator!= (const PictureState& other) const { return ! (*this == other); }
    };

    void createEnableButton (juce::AudioProcessorParameter&);
    void createFader (juce::AudioProcessorParameter&, const juce::String& id);
    void setUpLogoButton();
    void setUpNotificationButton();
    static void showParameterError (const juce::String& parameterID);
    void clickEnableButton (juce::Button&);
    PictureState currentPictureState() const;
    int sliderIndex (const juce::Slider*) const noexcept;

    juce::Image backgroundImage;
    GlimmerboxAudioProcessor& audioProcessor;

    // Declared before the controls so that they outlive every control that uses them.
    std::unique_ptr<CustomLookAndFeel> faderLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_EnableBtn> enableLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationLookAndFeel;

    std::unique_ptr<juce::ToggleButton> enableButton;
    juce::ImageButton logoButton;
    std::unique_ptr<juce::Slider> phaseSlider1;
    std::unique_ptr<juce::Slider> phaseSlider2;
    std::unique_ptr<juce::Slider> phaseSlider3;
    double readoutValue1 = 0.0;
    double readoutValue2 = 0.0;
    double readoutValue3 = 0.0;
    juce::ImageButton notificationButton;
    std::atomic<bool> updateAvailable { false };
    std::unique_ptr<juce::AlertWindow> updatePrompt;
    std::unique_ptr<juce::AlertWindow> aboutWindow;

    // Gestures opened by a drag that has not ended yet, closed if the window goes away mid-drag.
    std::array<juce::AudioParameterFloat*, 3> openGestures {};
    PictureState composedState;
    int compositionCount = 0;
    int paintedCompositionCount = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimmerboxAudioProcessorEditor)
};

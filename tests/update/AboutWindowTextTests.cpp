// The about window's texts drawn with the typeface the editor picks, on a virtual display (run under
// tests/editor/run-under-xvfb.sh). The framework draws nothing at all for a typeface that is not
// installed and does not fall back per glyph, so the texts are checked in the window's pixels.
//
// The window is found among the desktop's windows by its title. Set GLIMMERBOX_SCREENSHOT_DIR to
// keep the pictures (about-English.png, about-Japanese.png).

#include "formats/FrameworkCompat.h"
#include "editor/PluginEditor.h"
#include "PluginProcessor.h"
#include "MessagePump.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using UpdateTests::pumpUntil;
using UpdateTests::setLanguage;

juce::Component* findDesktopWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->isVisible() && window->getName() == title)
            return window;
    return nullptr;
}

// The typeface the framework draws dialog text with (the default look-and-feel's sans-serif).
juce::String resolvedSansSerifName()
{
    return juce::LookAndFeel::getDefaultLookAndFeel()
        .getTypefaceForFont (FrameworkCompat::defaultFont (15.0f))
        ->getName();
}

// Text is drawn in a colour far from the window's background; glyph pixels are those.
bool isInk (juce::Colour pixel, juce::Colour background)
{
    return std::abs (pixel.getPerceivedBrightness() - background.getPerceivedBrightness()) > 0.35f;
}

struct Ink
{
    int lines = 0; // runs of rows with glyph pixels
    int pixels = 0;
};

Ink measureInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    Ink ink;
    bool inLine = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int rowInk = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
            rowInk += isInk (image.getPixelAt (x, y), background) ? 1 : 0;

        ink.pixels += rowInk;
        if (rowInk > 0 && ! inLine)
            ++ink.lines;
        inLine = rowInk > 0;
    }
    return ink;
}

// One character drawn alone; a typeface without the character draws the same box (or nothing)
// for every one of them.
juce::Image drawCharacter (const char* utf8Character)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (FrameworkCompat::defaultFont (30.0f));
    g.drawSingleLineText (juce::String::fromUTF8 (utf8Character), 4, 32);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto* directory = std::getenv ("GLIMMERBOX_SCREENSHOT_DIR");
    if (directory == nullptr || *directory == 0)
        return;

    const auto file = juce::File (juce::String::fromUTF8 (directory)).getChildFile ("about-" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

struct WindowCase
{
    const char* name;
    const char* language;
    const char* title;
};

std::ostream& operator<< (std::ostream& stream, const WindowCase& c) { return stream << c.name; }

const WindowCase windowCases[] = {
    { "English", "en_GB", "About Glimmerbox" },
    { "Japanese", "ja_JP", u8"Glimmerboxについて" },
};

class AboutWindowText : public testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override
    {
        setLanguage (GetParam().language);
        // A fresh framework per case: the typeface setting is process-wide.
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override { juceInitialiser.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

TEST_P (AboutWindowText, EveryLineAndTheButtonShowGlyphs)
{
    const auto& c = GetParam();
    const auto frameworkTypeface = resolvedSansSerifName();

    // Nothing answers the update check: the logo opens the about window.
    GlimmerboxAudioProcessor processor;
    GlimmerboxAudioProcessorEditor editor (processor, "http://127.0.0.1:" + juce::String (UpdateTests::findFreePort()));
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto typeface = resolvedSansSerifName();
    if (std::string (c.name) == "English")
    {
        EXPECT_EQ (typeface, frameworkTypeface) << "the English dialogs keep the framework's typeface";
    }
    else
    {
        EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (typeface)) << typeface;
    }

    editor.getLogoButton().triggerClick();
    const auto title = juce::String::fromUTF8 (c.title);
    ASSERT_TRUE (pumpUntil ([&] { return findDesktopWindow (title) != nullptr; }, 5000)) << "no window " << title;
    auto* window = findDesktopWindow (title);

    const auto picture = window->createComponentSnapshot (window->getLocalBounds());
    keepScreenshot (picture, c.name);

    juce::TextButton* okButton = nullptr;
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            okButton = button;
    ASSERT_NE (okButton, nullptr);

    // The texts: the title, "Version:", four credit lines and the rights notice, between the
    // window's frame and the button; blank lines separate groups of them.
    const auto background = window->findColour (juce::AlertWindow::backgroundColourId);
    const auto textArea = window->getLocalBounds().withBottom (okButton->getY()).reduced (4);
    const auto text = measureInk (picture, textArea, background);
    EXPECT_GE (text.lines, 7) << "text lines with glyphs in " << typeface << ": " << text.lines;

    const auto buttonBackground = okButton->findColour (juce::TextButton::buttonColourId);
    const auto buttonText = measureInk (picture, okButton->getBounds().reduced (3), buttonBackground);
    EXPECT_EQ (buttonText.lines, 1) << "the button's label";
    EXPECT_GT (buttonText.pixels, 20) << "the button's label";

    // Glyphs of their own, not one box for every character the typeface lacks.
    if (std::string (c.name) == "Japanese")
    {
        EXPECT_FALSE (samePixels (drawCharacter (u8"開"), drawCharacter (u8"販"))) << typeface;
    }
}

INSTANTIATE_TEST_SUITE_P (Languages, AboutWindowText, testing::ValuesIn (windowCases),
                          [] (const testing::TestParamInfo<WindowCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });
} // namespace

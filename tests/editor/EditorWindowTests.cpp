// The plug-in window as a host shows it, in every format: the built plug-in loaded through JUCE's
// hosting (VST2, VST3, LV2), its editor opened in a top-level window on an X display, the screen
// read back and real pointer input sent through XTEST. Run through run-under-xvfb.sh.

#include "EditorHost.h"
#include "formats/FrameworkCompat.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace glimmerbox_editor_test
{
namespace
{
// VST2's effEditGetRect and the rectangle it returns.
constexpr juce::int32 editGetRectOpcode = 13;
struct EditorRect
{
    juce::int16 top, left, bottom, right;
};

constexpr int tickMs = 50;

const PluginFormat everyFormat[] = { PluginFormat::vst2, PluginFormat::vst3, PluginFormat::lv2 };

std::string formatTag (PluginFormat format) { return glimmerbox::hosting::formatName (format).toStdString(); }

std::string nameWithFormat (PluginFormat format, const char* name) { return formatTag (format) + "_" + name; }

juce::String describeDifference (const PictureDifference& d)
{
    return juce::String (d.differentPixels) + " pixels differ (largest channel difference " +
           juce::String (d.largestChannelDifference) + ", first at " + d.firstDifference.toString() + ")";
}

// Writes a failed comparison's pictures next to each other into the temporary folder and tells
// where they are.
std::string keepForInspection (const juce::Image& actual, const juce::Image& expected)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = juce::String (info->test_suite_name()) + "." + info->name();
    name = name.replaceCharacters ("/", "_");

    juce::Image both (juce::Image::RGB, actual.getWidth() + expected.getWidth(),
                      juce::jmax (actual.getHeight(), expected.getHeight()), true);
    {
        juce::Graphics g (both);
        g.drawImageAt (actual, 0, 0);
        g.drawImageAt (expected, actual.getWidth(), 0);
    }

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("glimmerbox-editor-" + name + "-actual-expected.png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (stream.openedOk() && png.writeImageToStream (both, stream))
        return "\nscreen (left) and expected picture (right): " + file.getFullPathName().toStdString();
    return {};
}

//==============================================================================
// One format's plug-in, playing, with its window open. Parameters are numbered in the plug-in's
// own order in every format.
class EditorWindowFixture : public ::testing::Test
{
protected:
    virtual PluginFormat format() const = 0;

    void SetUp() override
    {
        ASSERT_TRUE (screen.isOpen()) << "needs an X display with XTEST: run through run-under-xvfb.sh";
        ASSERT_TRUE (art.isComplete()) << "could not read the window art from " << GLIMMERBOX_RESOURCES_DIR;

        juce::String error;
        instance = loadPlugin (format(), error);
        ASSERT_NE (instance, nullptr) << error;
        parameters = glimmerbox::hosting::parametersInPluginOrder (*instance);
        ASSERT_GE (parameters.size(), static_cast<size_t> (glimmerbox::hosting::numPluginParameters));
        callbacks.useOrderOf (*instance);
        instance->addListener (&callbacks);
        audio = std::make_unique<HostAudio> (*instance);

        windowsBeforeOpening = screen.viewableTopLevels();
        window = std::make_unique<EditorWindow> (*instance, screen);
        ASSERT_NE (window->getEditor(), nullptr);
        ASSERT_TRUE (window->waitUntilOpen()) << "the plug-in's window never appeared";
        pumpMessages (4 * tickMs);
        callbacks.take();
    }

    void TearDown() override
    {
        window.reset();
        audio.reset();
        if (instance != nullptr)
            instance->removeListener (&callbacks);
        instance.reset();
    }

    juce::AudioProcessorParameter& parameter (int index) { return *parameters[static_cast<size_t> (index)]; }

    // Sets parameters as a host's automation does.
    void automate (int index, float value) { parameter (index).setValueNotifyingHost (value); }

    void automate (const WindowState& state)
    {
        automate (enableIndex, state.enabled ? 1.0f : 0.0f);
        for (int i = 0; i < 3; ++i)
            automate (phase1Index + i, state.gains[static_cast<size_t> (i)]);
    }

    // Waits until the window shows `state` (in `area`, or everywhere if it is empty) and
    // returns the capture; fails the test if it never does.
    juce::Image expectWindowShows (const WindowState& state, juce::Rectangle<int> area = {})
    {
        if (area.isEmpty())
            area = { windowWidth, windowHeight };

        const auto expected = composeWindow (art, state);
        const auto actual = window->captureWhenShowing (expected, 5000, area);
        EXPECT_TRUE (actual.isValid()) << "nothing to capture";
        if (actual.isValid())
        {
            EXPECT_EQ (actual.getBounds(), expected.getBounds());
            const auto difference = comparePictures (actual, expected, area);
            EXPECT_EQ (difference.differentPixels, 0)
                << describeDifference (difference).toStdString() << keepForInspection (actual, expected);
        }
        return actual;
    }

    X11Screen screen;
    WindowArt art;
    HostCallbackLog callbacks;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<HostAudio> audio;
    std::vector<unsigned long> windowsBeforeOpening;
    std::unique_ptr<EditorWindow> window;
};

// The fixture for tests whose only parameter is the format.
template <typename Base>
class ForEachFormat : public Base, public ::testing::WithParamInterface<PluginFormat>
{
protected:
    PluginFormat format() const override { return GetParam(); }
};

// The fixture for tests that take a table of cases in every format.
template <typename Base, typename Case>
class ForEachFormatAndCase : public Base, public ::testing::WithParamInterface<std::tuple<PluginFormat, Case>>
{
protected:
    PluginFormat format() const override { return std::get<0> (this->GetParam()); }
    const Case& testCase() const { return std::get<1> (this->GetParam()); }
};

std::string nameOfFormat (const ::testing::TestParamInfo<PluginFormat>& info) { return formatTag (info.param); }

template <typename Case>
std::string nameOfFormatAndCase (const ::testing::TestParamInfo<std::tuple<PluginFormat, Case>>& info)
{
    return nameWithFormat (std::get<0> (info.param), std::get<1> (info.param).name);
}

//==============================================================================
using EditorWindowTest = ForEachFormat<EditorWindowFixture>;

TEST_P (EditorWindowTest, OpensAtItsFixedSizeInsideTheHostWindow)
{
    if (format() == PluginFormat::vst2)
    {
        EditorRect* rect = nullptr;
        FrameworkCompat::vst2Dispatcher (instance.get(), editGetRectOpcode, 0, 0, &rect, 0.0f);
        ASSERT_NE (rect, nullptr);
        EXPECT_EQ (rect->right - rect->left, windowWidth);
        EXPECT_EQ (rect->bottom - rect->top, windowHeight);
    }

    EXPECT_EQ (window->getEditor()->getWidth(), windowWidth);
    EXPECT_EQ (window->getEditor()->getHeight(), windowHeight);

    const auto area = window->pluginArea();
    EXPECT_EQ (area.width, windowWidth);
    EXPECT_EQ (area.height, windowHeight);
}

struct PictureCase
{
    const char* name;
    WindowState state;
};

INSTANTIATE_TEST_SUITE_P (Formats, EditorWindowTest, ::testing::ValuesIn (everyFormat), nameOfFormat);

using WindowPictureTest = ForEachFormatAndCase<EditorWindowFixture, PictureCase>;

TEST_P (WindowPictureTest, ShowsWhatTheHostSet)
{
    const auto& state = testCase().state;
    automate (state);
    const auto actual = expectWindowShows (state);
    ASSERT_TRUE (actual.isValid());
    // The readers below look at fixed places of the whole window.
    ASSERT_EQ (actual.getBounds(), juce::Rectangle<int> (windowWidth, windowHeight));

    // Facts that the art and the layout fix, read from the screen one by one.
    const auto withoutThumbs = composeWindow (art, state, Layers::withoutThumbsOrReadouts);
    const auto withoutReadouts = composeWindow (art, state, Layers::withoutReadouts);
    for (int i = 0; i < 3; ++i)
    {
        const auto gain = state.gains[static_cast<size_t> (i)];
        EXPECT_EQ (firstRowShowingThumb (actual, withoutThumbs, i), thumbTop (gain) + art.thumbFirstVisibleRow())
            << "thumb of fader " << i + 1 << " at gain " << gain;
        EXPECT_EQ (readReadout (actual, withoutReadouts, art, readoutLeft[i]), readoutText (gain))
            << "readout of fader " << i + 1;
    }

    const auto face = crop (actual, enableFaceArea);
    EXPECT_EQ (comparePictures (face, art.enableFace (state.enabled)).differentPixels, 0);
    EXPECT_GT (comparePictures (face, art.enableFace (! state.enabled)).differentPixels, 0);
    EXPECT_FALSE (showsRed (actual, badgeArea)) << "the update badge shows although no update was reported";

    // The editor follows the automation without reporting anything back: the only callbacks
    // are the host's own automation (one per parameter), in order. A VST3 host is also told the
    // value the plug-in stores for a gain set between two 0.001 steps; that comes from the
    // processor, whenever it runs, and is left out here.
    pumpMessages (4 * tickMs);
    auto reported = callbacks.take();
    const auto isStoredValueOfVst3 = [this, &state] (const HostCallback& c)
    {
        if (format() != PluginFormat::vst3 || c.kind != HostCallback::Kind::value || c.index < phase1Index)
            return false;
        const auto set = state.gains[static_cast<size_t> (c.index - phase1Index)];
        const auto stored = std::round (set * 1000.0f) / 1000.0f;
        return std::abs (set - stored) > 1.0e-6f && std::abs (c.value - stored) <= 1.0e-6f;
    };
    reported.erase (std::remove_if (reported.begin(), reported.end(), isStoredValueOfVst3), reported.end());
    ASSERT_EQ (reported.size(), 4u) << describe (reported);
    for (int index = 0; index < 4; ++index)
    {
        EXPECT_EQ (reported[static_cast<size_t> (index)].kind, HostCallback::Kind::value) << describe (reported);
        EXPECT_EQ (reported[static_cast<size_t> (index)].index, index) << describe (reported);
    }
}

const PictureCase pictureCases[] = {
    { "AllZeroAndOff", { false, { 0.0f, 0.0f, 0.0f } } },
    { "AllHalf", { true, { 0.5f, 0.5f, 0.5f } } },
    { "AllFull", { true, { 1.0f, 1.0f, 1.0f } } },
    { "JustUnderFullReadsHundred", { true, { 0.9996f, 0.5f, 0.0f } } },
    { "EveryDigit", { false, { 0.891f, 0.234f, 0.567f } } },
};

INSTANTIATE_TEST_SUITE_P (Settings, WindowPictureTest,
                          ::testing::Combine (::testing::ValuesIn (everyFormat), ::testing::ValuesIn (pictureCases)),
                          nameOfFormatAndCase<PictureCase>);

//==============================================================================
// Pointer input on the window, checked through what the plug-in reports to the host.
class WindowInputFixture : public EditorWindowFixture
{
protected:
    // Sets a gain by automation and waits until the window shows it.
    void startFrom (int fader, float gain)
    {
        WindowState state;
        state.enabled = parameter (enableIndex).getValue() >= 0.5f;
        for (int i = 0; i < 3; ++i)
            state.gains[static_cast<size_t> (i)] = parameter (phase1Index + i).getValue();
        state.gains[static_cast<size_t> (fader)] = gain;

        automate (phase1Index + fader, gain);
        expectWindowShows (state);
        pumpMessages (2 * tickMs);
        callbacks.take();
    }

    // The callbacks since the last call, once the input has settled.
    std::vector<HostCallback> settledCallbacks()
    {
        pumpMessages (4 * tickMs);
        return callbacks.take();
    }

    static juce::Point<int> faderPoint (int fader, int yInWindow)
    {
        return { faderArea[fader].getCentreX(), yInWindow };
    }

    // Everything a fader shows: its thumb's whole travel and its readout.
    static juce::Rectangle<int> faderColumn (int fader) { return { faderLeft[fader], 0, 140, windowHeight }; }
};

// Every value lies inside an open gesture of its own parameter, and every gesture is closed.
void expectValuesInsideGestures (const std::vector<HostCallback>& reported)
{
    std::array<int, 4> open{};
    for (const auto& c : reported)
    {
        ASSERT_GE (c.index, 0) << describe (reported);
        ASSERT_LT (c.index, 4) << describe (reported);
        auto& depth = open[static_cast<size_t> (c.index)];
        switch (c.kind)
        {
            case HostCallback::Kind::gestureBegin:
                ++depth;
                break;
            case HostCallback::Kind::gestureEnd:
                --depth;
                EXPECT_GE (depth, 0) << "a gesture ended that never began: " << describe (reported);
                break;
            case HostCallback::Kind::value:
                EXPECT_GT (depth, 0) << "a value outside a gesture: " << describe (reported);
                break;
            case HostCallback::Kind::processorChanged:
                break;
        }
    }
    for (auto depth : open)
        EXPECT_EQ (depth, 0) << "a gesture left open: " << describe (reported);
}

std::vector<float> valuesOf (const std::vector<HostCallback>& reported, int index)
{
    std::vector<float> values;
    for (const auto& c : reported)
        if (c.kind == HostCallback::Kind::value && c.index == index)
            values.push_back (c.value);
    return values;
}

struct DragCase
{
    const char* name;
    int fader;
    float startGain;
    std::vector<juce::Point<int>> path; // offsets from where the drag starts
    float endGain;
    bool writes;
    bool rising;
};

using FaderDragTest = ForEachFormatAndCase<WindowInputFixture, DragCase>;

TEST_P (FaderDragTest, ReportsOneGestureAndEndsWhereThePointerSays)
{
    const auto& drag = testCase();
    const int index = phase1Index + drag.fader;
    startFrom (drag.fader, drag.startGain);

    // Low in the slot, so that a 250 px drag up stays inside the fader.
    const auto start = faderPoint (drag.fader, faderArea[drag.fader].getBottom() - 10);
    window->moveTo (start);
    window->press();
    for (const auto& offset : drag.path)
        window->glideTo (start + offset);
    window->release();

    // Every format tells the host where the drag begins and ends (LV2 through ui:touch on the port).
    const auto reported = settledCallbacks();
    ASSERT_FALSE (reported.empty());
    EXPECT_EQ (reported.front().kind, HostCallback::Kind::gestureBegin) << describe (reported);
    EXPECT_EQ (reported.back().kind, HostCallback::Kind::gestureEnd) << describe (reported);
    expectValuesInsideGestures (reported);

    int begins = 0, ends = 0;
    for (const auto& c : reported)
    {
        EXPECT_EQ (c.index, index) << "another parameter moved: " << describe (reported);
        begins += c.kind == HostCallback::Kind::gestureBegin ? 1 : 0;
        ends += c.kind == HostCallback::Kind::gestureEnd ? 1 : 0;
    }
    EXPECT_EQ (begins, 1) << describe (reported);
    EXPECT_EQ (ends, 1) << describe (reported);

    const auto values = valuesOf (reported, index);
    if (drag.writes)
    {
        // The drag is followed step by step, not only where it ends.
        ASSERT_GE (values.size(), 10u) << describe (reported);
        EXPECT_NEAR (values.back(), drag.endGain, 1.0e-6f) << describe (reported);

        if (drag.rising)
        {
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_GT (values[i], i == 0 ? drag.startGain : values[i - 1]) << describe (reported);
        }
    }
    else
    {
        EXPECT_TRUE (values.empty()) << describe (reported);
    }

    EXPECT_NEAR (parameter (index).getValue(), drag.endGain, 1.0e-6f);

    // The fader's thumb and readout show where the drag ended.
    WindowState state;
    state.gains[static_cast<size_t> (drag.fader)] = parameter (index).getValue();
    expectWindowShows (state, faderColumn (drag.fader));
}

const DragCase dragCases[] = {
    // 500 px cover the whole range, measured from where the drag started (no jump to the
    // pointer), so 250 px up from 0.2 give 0.7.
    { "UpHalfTheSensitivity", 0, 0.2f, { { 0, -250 } }, 0.7f, true, true },
    { "UpAndBackToTheStart", 1, 0.3f, { { 0, -60 }, { 0, 0 } }, 0.3f, true, false },
    // Sideways does not move a vertical fader: a real drag that never changes the value.
    { "SidewaysAndBack", 2, 0.4f, { { 40, 0 }, { -40, 0 }, { 0, 0 } }, 0.4f, false, false },
    { "PressAndReleaseInPlace", 0, 0.6f, {}, 0.6f, false, false },
};

INSTANTIATE_TEST_SUITE_P (Drags, FaderDragTest,
                          ::testing::Combine (::testing::ValuesIn (everyFormat), ::testing::ValuesIn (dragCases)),
                          nameOfFormatAndCase<DragCase>);

using WindowInputTest = ForEachFormat<WindowInputFixture>;

TEST_P (WindowInputTest, DoubleClickReturnsAFaderToHalfInsideAGesture)
{
    startFrom (2, 0.2f);
    window->doubleClick (faderPoint (2, faderArea[2].getCentreY()));

    const auto reported = settledCallbacks();
    expectValuesInsideGestures (reported);
    EXPECT_EQ (valuesOf (reported, phase3Index), std::vector<float>{ 0.5f }) << describe (reported);
    for (const auto& c : reported)
        EXPECT_EQ (c.index, phase3Index) << describe (reported);
    EXPECT_FLOAT_EQ (parameter (phase3Index).getValue(), 0.5f);
}

TEST_P (WindowInputTest, ClickOnTheEnableFaceSwitchesInOneGesture)
{
    ASSERT_EQ (parameter (enableIndex).getValue(), 1.0f);

    for (const float expected : { 0.0f, 1.0f })
    {
        window->click (enableFaceArea.getCentre());
        const auto reported = settledCallbacks();

        std::vector<HostCallback::Kind> kinds;
        for (const auto& c : reported)
            kinds.push_back (c.kind);
        using Kind = HostCallback::Kind;
        const std::vector<Kind> expectedKinds{ Kind::gestureBegin, Kind::value, Kind::gestureEnd };
        EXPECT_EQ (kinds, expectedKinds) << describe (reported);
        EXPECT_EQ (valuesOf (reported, enableIndex), std::vector<float>{ expected }) << describe (reported);
        for (const auto& c : reported)
            EXPECT_EQ (c.index, enableIndex) << describe (reported);

        EXPECT_EQ (parameter (enableIndex).getValue(), expected);
        // The face itself; its edge is the next test's business.
        expectWindowShows ({ expected > 0.5f, {} }, enableFaceArea.reduced (1));
    }
}

// Controls draw nothing of their own: after clicks and a drag the window still shows exactly
// the composed picture (no focus mark, no highlight).
TEST_P (WindowInputTest, ClicksAndDragsLeaveOnlyTheComposedPicture)
{
    window->click (faderPoint (0, faderArea[0].getCentreY()));
    expectWindowShows ({});

    window->click (enableFaceArea.getCentre());
    expectWindowShows ({ false, {} });

    const auto start = faderPoint (2, faderArea[2].getBottom() - 10);
    window->moveTo (start);
    window->press();
    window->glideTo (start + juce::Point<int> (0, -100));
    window->release();
    expectWindowShows ({ false, { 0.0f, 0.0f, parameter (phase3Index).getValue() } });
    EXPECT_NEAR (parameter (phase3Index).getValue(), 0.2f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Formats, WindowInputTest, ::testing::ValuesIn (everyFormat), nameOfFormat);

//==============================================================================
// The about window: a window of the plug-in's own, opened by a real click on the logo (nothing
// answers the update check here, so the logo opens the about window and not the update prompt).
class AboutWindowFixture : public EditorWindowFixture
{
protected:
    // The viewable top-level windows that are not in `before`.
    std::vector<unsigned long> windowsAddedSince (const std::vector<unsigned long>& before)
    {
        std::vector<unsigned long> added;
        for (const auto w : screen.viewableTopLevels())
            if (std::find (before.begin(), before.end(), w) == before.end())
                added.push_back (w);
        return added;
    }

    // Clicks the logo; the one window that appears (0 if none or several do within 5 s).
    unsigned long clickLogoForAboutWindow()
    {
        const auto before = screen.viewableTopLevels();
        window->click (logoArea.getCentre());
        std::vector<unsigned long> added;
        pumpUntil (
            [&]
            {
                added = windowsAddedSince (before);
                return ! added.empty();
            },
            5000);
        pumpMessages (4 * tickMs);
        added = windowsAddedSince (before);
        return added.size() == 1 ? added.front() : 0;
    }
};

bool interfaceLanguageIsJapanese()
{
    const char* language = std::getenv ("LANGUAGE");
    return language != nullptr && std::string (language).rfind ("ja", 0) == 0;
}

// Keeps a picture in $GLIMMERBOX_SCREENSHOT_DIR, if set, to look at.
void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const char* directory = std::getenv ("GLIMMERBOX_SCREENSHOT_DIR");
    if (directory == nullptr || *directory == 0)
        return;

    const auto file = juce::File (juce::String::fromUTF8 (directory)).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// The rows of text in a picture of a dialog: runs of rows that hold pixels far from the dialog's
// background, with the columns the ink spans.
struct TextLine
{
    int top = 0, bottom = 0, left = 0, right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

std::vector<TextLine> findTextLines (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour background)
{
    const auto isInk = [&] (int x, int y) {
        return std::abs (picture.getPixelAt (x, y).getPerceivedBrightness() - background.getPerceivedBrightness()) >
               0.35f;
    };

    std::vector<TextLine> lines;
    bool inLine = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int left = -1, right = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (x, y))
            {
                left = left < 0 ? x : left;
                right = x + 1;
            }

        if (left < 0)
        {
            inLine = false;
            continue;
        }
        if (! inLine)
            lines.push_back ({ y, y + 1, left, right });
        auto& line = lines.back();
        line.bottom = y + 1;
        line.left = std::min (line.left, left);
        line.right = std::max (line.right, right);
        inLine = true;
    }
    return lines;
}

std::string describe (const std::vector<TextLine>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "[rows " + std::to_string (line.top) + "-" + std::to_string (line.bottom) + ", columns " +
                std::to_string (line.left) + "-" + std::to_string (line.right) + "] ";
    return text;
}

using AboutWindowTest = ForEachFormat<AboutWindowFixture>;

// The framework neither substitutes a missing typeface nor falls back per glyph: with a typeface
// that lacks Japanese, every Japanese character draws nothing or a narrow box. The credit lines
// tell it apart: "サウンドデザイン : <maker>" holds six Japanese characters more than
// "販売 : <maker>" and is that much wider only when they are drawn. Set GLIMMERBOX_SCREENSHOT_DIR
// to keep the pictures (about-ja-<format>.png).
TEST_P (AboutWindowTest, ShowsItsJapaneseTexts)
{
    if (! interfaceLanguageIsJapanese())
        GTEST_SKIP() << "needs LANGUAGE=ja (the ctest entries editor.about.* set it)";

    const auto about = clickLogoForAboutWindow();
    ASSERT_NE (about, 0u) << "clicking the logo opened no window of its own";

    const auto picture = captureScreen (screen, screen.windowArea (about));
    ASSERT_TRUE (picture.isValid());
    keepScreenshot (picture, juce::String ("about-ja-") + formatTag (format()));

    // Text, then the button at the bottom; the dialog's most common colour is its background.
    const auto background = picture.getPixelAt (picture.getWidth() / 2, 2);
    const auto lines = findTextLines (picture, picture.getBounds().reduced (4), background);
    ASSERT_GE (lines.size(), 8u) << describe (lines);

    // Title, "Version:", four credit lines, the rights notice, the button.
    const auto& soundDesign = lines[2];
    const auto& distribution = lines[5];
    const int textHeight = std::max (soundDesign.height(), distribution.height());
    // Six characters about a line high each; a stand-in box for a missing glyph is much narrower.
    EXPECT_GE (soundDesign.width() - distribution.width(), 5 * textHeight)
        << "the Japanese characters are not drawn: " << describe (lines);
}

// The about window is whole when it first appears, with its button. Its native window is told no
// size but its final one before it is shown: a window that is told a smaller size first (its text
// without the button) can come up at that size when the window manager is late to handle the
// second, cut off below the text.
TEST_P (AboutWindowTest, IsGivenOnlyItsWholeSizeBeforeItShows)
{
    screen.watchTopLevels();
    const auto about = clickLogoForAboutWindow();
    ASSERT_NE (about, 0u) << "clicking the logo opened no window of its own";
    const auto events = screen.takeTopLevelEvents();

    // The plug-in's own window is the one the window manager put into the frame that appeared.
    unsigned long dialog = 0;
    for (const auto& e : events)
        if (e.kind == X11Screen::TopLevelEvent::reparented && e.newParent == about)
            dialog = e.window;
    ASSERT_NE (dialog, 0u) << "the window manager framed no window of the plug-in's";
    const auto whole = screen.windowArea (dialog);
    ASSERT_GT (whole.height, 0);

    std::string sizes;
    bool onlyWhole = true;
    for (const auto& e : events)
    {
        if (e.window != dialog ||
            (e.kind != X11Screen::TopLevelEvent::configured && e.kind != X11Screen::TopLevelEvent::created))
            continue;
        sizes += std::to_string (e.width) + "x" + std::to_string (e.height) + " ";
        // Created as a placeholder of one pixel is harmless: no window manager shows that.
        const bool placeholder = e.kind == X11Screen::TopLevelEvent::created && e.width <= 1 && e.height <= 1;
        onlyWhole = onlyWhole && (placeholder || (e.width == whole.width && e.height == whole.height));
    }
    EXPECT_TRUE (onlyWhole) << "sizes before it showed: " << sizes << "whole: " << whole.width << "x" << whole.height;
}

INSTANTIATE_TEST_SUITE_P (Formats, AboutWindowTest, ::testing::ValuesIn (everyFormat), nameOfFormat);

// A host closes the window and deletes the instance whenever the user closes a project or removes
// the plug-in, also while the about window is open. That must harm nothing: no crash or hang, no X
// error about the host's or the plug-in's windows, no window left on the screen, and the host can
// load the plug-in again and show its window.
struct CloseCase
{
    const char* name;
    int pauseBeforeDeletingMs;
};

using AboutWindowCloseTest = ForEachFormatAndCase<AboutWindowFixture, CloseCase>;

TEST_P (AboutWindowCloseTest, ClosingAndDeletingWithItOpenHarmsNothing)
{
    const auto about = clickLogoForAboutWindow();
    ASSERT_NE (about, 0u) << "clicking the logo opened no window of its own";

    const auto pluginClient = X11Screen::clientOf (window->pluginWindow());
    const auto hostClient =
        X11Screen::clientOf (reinterpret_cast<unsigned long> (window->getEditor()->getPeer()->getNativeHandle()));
    X11Screen::reinstallErrorHandler();
    const auto errorsBefore = X11Screen::errorResources().size();

    window.reset();
    pumpMessages (testCase().pauseBeforeDeletingMs);
    audio.reset();
    instance->removeListener (&callbacks);
    instance.reset();
    pumpMessages (1000);

    const auto left = windowsAddedSince (windowsBeforeOpening);
    EXPECT_TRUE (left.empty()) << left.size() << " window(s) still on the screen";

    const auto errors = X11Screen::errorResources();
    for (size_t i = errorsBefore; i < errors.size(); ++i)
    {
        const auto client = X11Screen::clientOf (errors[i]);
        EXPECT_TRUE (client != pluginClient && client != hostClient)
            << "an X error about the resource 0x" << std::hex << errors[i];
    }

    juce::String error;
    instance = loadPlugin (format(), error);
    ASSERT_NE (instance, nullptr) << error;
    parameters = glimmerbox::hosting::parametersInPluginOrder (*instance);
    window = std::make_unique<EditorWindow> (*instance, screen);
    ASSERT_TRUE (window->waitUntilOpen());
    WindowState state;
    state.enabled = parameter (enableIndex).getValue() >= 0.5f;
    for (int i = 0; i < 3; ++i)
        state.gains[static_cast<size_t> (i)] = parameter (phase1Index + i).getValue();
    expectWindowShows (state);
}

const CloseCase closeCases[] = {
    { "AtOnce", 0 },
    { "AfterAPause", 1500 },
};

INSTANTIATE_TEST_SUITE_P (Closes, AboutWindowCloseTest,
                          ::testing::Combine (::testing::ValuesIn (everyFormat), ::testing::ValuesIn (closeCases)),
                          nameOfFormatAndCase<CloseCase>);

//==============================================================================
// Hosts open and close editors while the audio runs; neither side may notice.
class EditorLifetime : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (EditorLifetime, OpensAndClosesTwoHundredTimesWhileAudioRuns)
{
    X11Screen screen;
    ASSERT_TRUE (screen.isOpen()) << "needs an X display with XTEST: run through run-under-xvfb.sh";

    juce::String error;
    auto instance = loadPlugin (GetParam(), error);
    ASSERT_NE (instance, nullptr) << error;
    const auto parameters = glimmerbox::hosting::parametersInPluginOrder (*instance);
    ASSERT_GE (parameters.size(), static_cast<size_t> (glimmerbox::hosting::numPluginParameters));

    auto audio = std::make_unique<HostAudio> (*instance);

    constexpr int cycles = 200;
    int opened = 0;
    std::vector<std::string> wrongSizes;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Automation keeps arriving too, so the window's poll has something to follow.
        parameters[static_cast<size_t> (phase1Index + cycle % 3)]->setValue (static_cast<float> (cycle % 11) / 10.0f);

        EditorWindow window (*instance, screen);
        if (window.getEditor() != nullptr && window.waitUntilOpen())
        {
            ++opened;
            const auto area = window.pluginArea();
            if (area.width != windowWidth || area.height != windowHeight)
                wrongSizes.push_back (std::to_string (area.width) + "x" + std::to_string (area.height));
        }
        pumpMessages (cycle % 4 == 0 ? 2 * tickMs : 5);
    }

    const int blocksWhileOpening = audio->blocksProcessed();
    const bool outputFinite = audio->outputWasFinite();

    EXPECT_EQ (opened, cycles);
    EXPECT_TRUE (wrongSizes.empty()) << wrongSizes.size() << " window(s) opened at another size, the first "
                                     << wrongSizes.front();
    EXPECT_GT (blocksWhileOpening, 0);
    EXPECT_TRUE (outputFinite);
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    // Still a working window after all that, showing the last automation.
    WindowArt art;
    ASSERT_TRUE (art.isComplete());
    EditorWindow window (*instance, screen);
    ASSERT_TRUE (window.waitUntilOpen());
    WindowState state;
    for (int i = 0; i < 3; ++i)
        state.gains[static_cast<size_t> (i)] = parameters[static_cast<size_t> (phase1Index + i)]->getValue();
    const auto expected = composeWindow (art, state);
    const auto difference = comparePictures (window.captureWhenShowing (expected), expected);
    EXPECT_EQ (difference.differentPixels, 0) << describeDifference (difference).toStdString();
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorLifetime, ::testing::ValuesIn (everyFormat), nameOfFormat);
} // namespace
} // namespace glimmerbox_editor_test

namespace
{
// An LV2 host reads ~/.lv2 before anything else, so a copy installed there would stand in for the
// build's bundle: the tests run with a home folder of their own, empty.
bool useEmptyHome()
{
    const char* temporary = std::getenv ("TMPDIR");
    std::string pattern =
        std::string (temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/glimmerbox-editor-home.XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        return false;
    return ::setenv ("HOME", pattern.c_str(), 1) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (! useEmptyHome())
    {
        std::fprintf (stderr, "Could not make an empty home folder\n");
        return 1;
    }

    // These tests are about the window, not unloading (update.unload covers that): keep the
    // plug-ins mapped for the whole run, so that the leak check at exit can still see what their
    // process-wide state holds instead of reporting allocations of unmapped code.
    for (const auto format : glimmerbox_editor_test::everyFormat)
    {
        const auto library = glimmerbox_editor_test::builtPluginLibrary (format);
        [[maybe_unused]] void* const pinned = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    }

    glimmerbox_editor_test::X11Screen::prepareProcess();
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    glimmerbox_editor_test::X11Screen screen;
    if (! screen.isOpen())
    {
        std::fprintf (stderr, "No X display with XTEST: run the editor tests through run-under-xvfb.sh\n");
        return 1;
    }
    if (! screen.waitForWindowManager (10000))
    {
        std::fprintf (stderr, "No window manager on the display: JUCE windows need one\n");
        return 1;
    }

    return RUN_ALL_TESTS();
}

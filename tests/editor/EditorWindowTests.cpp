// The plug-in window as a host shows it: the built binary loaded through JUCE's VST2 hosting, its
// editor opened in a top-level window on an X display, the screen read back and real pointer
// input sent through XTEST. Run through run-under-xvfb.sh.

#include "EditorHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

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
class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (screen.isOpen()) << "needs an X display with XTEST: run through run-under-xvfb.sh";
        ASSERT_TRUE (art.isComplete()) << "could not read the window art from " << GLIMMERBOX_RESOURCES_DIR;

        juce::String error;
        instance = loadPlugin (error);
        ASSERT_NE (instance, nullptr) << error;
        instance->addListener (&callbacks);

        window = std::make_unique<EditorWindow> (*instance, screen);
        ASSERT_NE (window->getEditor(), nullptr);
        ASSERT_TRUE (window->waitUntilOpen()) << "the plug-in's window never appeared";
        pumpMessages (4 * tickMs);
        callbacks.take();
    }

    void TearDown() override
    {
        window.reset();
        if (instance != nullptr)
            instance->removeListener (&callbacks);
        instance.reset();
    }

    juce::AudioProcessorParameter& parameter (int index) { return *instance->getParameters()[index]; }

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
    std::unique_ptr<EditorWindow> window;
};

//==============================================================================
TEST_F (EditorWindowTest, OpensAtItsFixedSizeInsideTheHostWindow)
{
    EditorRect* rect = nullptr;
    juce::VSTPluginFormat::dispatcher (instance.get(), editGetRectOpcode, 0, 0, &rect, 0.0f);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, windowWidth);
    EXPECT_EQ (rect->bottom - rect->top, windowHeight);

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

class WindowPictureTest : public EditorWindowTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P (WindowPictureTest, ShowsWhatTheHostSet)
{
    const auto& state = GetParam().state;
    automate (state);
    const auto actual = expectWindowShows (state);
    ASSERT_TRUE (actual.isValid());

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
    // are the host's own automation (one per parameter).
    pumpMessages (4 * tickMs);
    const auto reported = callbacks.take();
    ASSERT_EQ (reported.size(), 4u) << describe (reported);
    for (int index = 0; index < 4; ++index)
    {
        EXPECT_EQ (reported[static_cast<size_t> (index)].kind, HostCallback::Kind::value) << describe (reported);
        EXPECT_EQ (reported[static_cast<size_t> (index)].index, index) << describe (reported);
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, WindowPictureTest,
                          ::testing::Values (PictureCase{ "AllZeroAndOff", { false, { 0.0f, 0.0f, 0.0f } } },
                                             PictureCase{ "AllHalf", { true, { 0.5f, 0.5f, 0.5f } } },
                                             PictureCase{ "AllFull", { true, { 1.0f, 1.0f, 1.0f } } },
                                             PictureCase{ "JustUnderFullReadsHundred",
                                                          { true, { 0.9996f, 0.5f, 0.0f } } },
                                             PictureCase{ "EveryDigit", { false, { 0.891f, 0.234f, 0.567f } } }),
                          [] (const ::testing::TestParamInfo<PictureCase>& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// Pointer input on the window, checked through what the plug-in reports to the host.
class WindowInputTest : public EditorWindowTest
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

class FaderDragTest : public WindowInputTest, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P (FaderDragTest, ReportsOneGestureAndEndsWhereThePointerSays)
{
    const auto& drag = GetParam();
    const int index = phase1Index + drag.fader;
    startFrom (drag.fader, drag.startGain);

    // Low in the slot, so that a 250 px drag up stays inside the fader.
    const auto start = faderPoint (drag.fader, faderArea[drag.fader].getBottom() - 10);
    window->moveTo (start);
    window->press();
    for (const auto& offset : drag.path)
        window->glideTo (start + offset);
    window->release();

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

INSTANTIATE_TEST_SUITE_P (
    Drags, FaderDragTest,
    ::testing::Values (
        // 500 px cover the whole range, measured from where the drag started (no jump to the
        // pointer), so 250 px up from 0.2 give 0.7.
        DragCase{ "UpHalfTheSensitivity", 0, 0.2f, { { 0, -250 } }, 0.7f, true, true },
        DragCase{ "UpAndBackToTheStart", 1, 0.3f, { { 0, -60 }, { 0, 0 } }, 0.3f, true, false },
        // Sideways does not move a vertical fader: a real drag that never changes the value.
        DragCase{ "SidewaysAndBack", 2, 0.4f, { { 40, 0 }, { -40, 0 }, { 0, 0 } }, 0.4f, false, false },
        DragCase{ "PressAndReleaseInPlace", 0, 0.6f, {}, 0.6f, false, false }),
    [] (const ::testing::TestParamInfo<DragCase>& testCase) { return std::string (testCase.param.name); });

TEST_F (WindowInputTest, DoubleClickReturnsAFaderToHalfInsideAGesture)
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

TEST_F (WindowInputTest, ClickOnTheEnableFaceSwitchesInOneGesture)
{
    ASSERT_EQ (parameter (enableIndex).getValue(), 1.0f);

    for (const float expected : { 0.0f, 1.0f })
    {
        window->click (enableFaceArea.getCentre());
        const auto reported = settledCallbacks();

        ASSERT_EQ (reported.size(), 3u) << describe (reported);
        EXPECT_EQ (reported[0].kind, HostCallback::Kind::gestureBegin) << describe (reported);
        EXPECT_EQ (reported[1].kind, HostCallback::Kind::value) << describe (reported);
        EXPECT_EQ (reported[1].value, expected) << describe (reported);
        EXPECT_EQ (reported[2].kind, HostCallback::Kind::gestureEnd) << describe (reported);
        for (const auto& c : reported)
            EXPECT_EQ (c.index, enableIndex) << describe (reported);

        EXPECT_EQ (parameter (enableIndex).getValue(), expected);
        // The face itself; its edge is the next test's business.
        expectWindowShows ({ expected > 0.5f, {} }, enableFaceArea.reduced (1));
    }
}

// Controls draw nothing of their own: after clicks and a drag the window still shows exactly
// the composed picture (no focus mark, no highlight).
TEST_F (WindowInputTest, ClicksAndDragsLeaveOnlyTheComposedPicture)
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

//==============================================================================
// Hosts open and close editors while the audio runs; neither side may notice.
TEST (EditorLifetime, OpensAndClosesTwoHundredTimesWhileAudioRuns)
{
    X11Screen screen;
    ASSERT_TRUE (screen.isOpen()) << "needs an X display with XTEST: run through run-under-xvfb.sh";

    juce::String error;
    auto instance = loadPlugin (error);
    ASSERT_NE (instance, nullptr) << error;

    constexpr int blockSize = 256;
    instance->setPlayConfigDetails (2, 2, 44100.0, blockSize);
    instance->prepareToPlay (44100.0, blockSize);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::atomic<bool> outputFinite{ true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (! stop.load())
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);

                instance->processBlock (buffer, midi);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            outputFinite = false;
                ++blocks;
            }
        });

    constexpr int cycles = 200;
    int opened = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Automation keeps arriving too, so the window's poll has something to follow.
        instance->getParameters()[phase1Index + cycle % 3]->setValue (static_cast<float> (cycle % 11) / 10.0f);

        EditorWindow window (*instance, screen);
        if (window.getEditor() != nullptr && window.waitUntilOpen())
            ++opened;
        pumpMessages (cycle % 4 == 0 ? 2 * tickMs : 5);
    }

    const int blocksWhileOpening = blocks.load();
    stop = true;
    audio.join();
    instance->releaseResources();

    EXPECT_EQ (opened, cycles);
    EXPECT_GT (blocksWhileOpening, 0);
    EXPECT_TRUE (outputFinite.load());
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    // Still a working window after all that.
    WindowArt art;
    ASSERT_TRUE (art.isComplete());
    EditorWindow window (*instance, screen);
    ASSERT_TRUE (window.waitUntilOpen());
    WindowState state;
    for (int i = 0; i < 3; ++i)
        state.gains[static_cast<size_t> (i)] = instance->getParameters()[phase1Index + i]->getValue();
    const auto expected = composeWindow (art, state);
    const auto difference = comparePictures (window.captureWhenShowing (expected), expected);
    EXPECT_EQ (difference.differentPixels, 0) << describeDifference (difference).toStdString();
}
} // namespace
} // namespace glimmerbox_editor_test

int main (int argc, char** argv)
{
    // These tests are about the window, not unloading (update.unload covers that): keep the
    // plug-in mapped for the whole run, so that the leak check at exit can still see what its
    // process-wide state holds instead of reporting allocations of unmapped code.
    [[maybe_unused]] void* const pinnedPlugin = dlopen (GLIMMERBOX_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);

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

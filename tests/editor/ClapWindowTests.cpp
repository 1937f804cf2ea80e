// The CLAP build's window as a CLAP host such as Qtractor runs it, spoken at the CLAP binary
// interface (tests/clap/ClapTestHost.h): embedded in a window of the host's, driven by the host's
// timer and its watch of the X connection from the host's main thread, the host's values sent as
// events with each block, the window's changes coming back as events with gestures.
// Run through run-under-xvfb.sh.

#include "ClapTestHost.h"
#include "EditorHost.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace glimmerbox_editor_test
{
namespace
{
using namespace glimmerbox::claptest;

constexpr uint32_t blockSize = 256;
constexpr int tickMs = 50;

using Values = std::array<float, 4>; // Enable, dbPhase1, dbPhase2, dbPhase3

std::string describe (const Values& v)
{
    char text[96];
    std::snprintf (text, sizeof (text), "{%g, %g, %g, %g}", double (v[0]), double (v[1]), double (v[2]), double (v[3]));
    return text;
}

WindowState windowStateOf (const Values& v) { return { v[0] >= 0.5f, { v[1], v[2], v[3] } }; }

class ClapHost
{
public:
    ClapHost()
    {
        std::string error;
        library = Library::open (GLIMMERBOX_CLAP_BINARY, error);
        if (library == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        instance = Instance::create (*library, host, library->descriptors().at (0)->id, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        timerSupport = instance->extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        fdSupport = instance->extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
        instance->activate (48000.0, blockSize);
    }

    ~ClapHost() { closeWindow(); }

    bool isReady() const
    {
        return instance != nullptr && gui != nullptr && params != nullptr && timerSupport != nullptr;
    }

    // The host's order for an embedded window: supported?, create, scale, size, parent, show.
    bool openWindow()
    {
        const auto* p = &instance->plugin();
        if (! gui->is_api_supported (p, CLAP_WINDOW_API_X11, false) ||
            gui->is_api_supported (p, CLAP_WINDOW_API_X11, true))
            return false;
        if (! gui->create (p, CLAP_WINDOW_API_X11, false))
            return false;
        EXPECT_FALSE (gui->set_scale (p, 1.0));
        EXPECT_FALSE (gui->can_resize (p));
        clap_gui_resize_hints_t hints{ true, true, true, 1, 1 };
        EXPECT_TRUE (gui->get_resize_hints (p, &hints));
        EXPECT_FALSE (hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
        uint32_t width = 0, height = 0;
        EXPECT_TRUE (gui->get_size (p, &width, &height));
        size = { static_cast<int> (width), static_cast<int> (height) };

        holder = std::make_unique<juce::Component>();
        holder->setOpaque (true);
        holder->setBounds (100, 80, static_cast<int> (width), static_cast<int> (height));
        holder->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        holder->setVisible (true);

        clap_window_t parent{};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = hostWindow();
        return gui->set_parent (p, &parent) && gui->show (p);
    }

    void closeWindow()
    {
        if (holder == nullptr)
            return;
        if (instance != nullptr)
            gui->destroy (&instance->plugin());
        holder.reset();
    }

    // As a host that destroys the plug-in without closing its window first.
    void deleteInstance()
    {
        instance.reset();
        holder.reset();
    }

    unsigned long hostWindow() const
    {
        return holder != nullptr ? reinterpret_cast<unsigned long> (holder->getWindowHandle()) : 0;
    }

    // The host's loop: a block of audio with the host's values, then its main loop: due timers,
    // watched descriptors that are ready, its own window.
    void cycle (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        do
            step();
        while (juce::Time::getMillisecondCounter() < end);
    }

    bool cycleUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();
            step();
        }
        return true;
    }

    Values pluginValues() const
    {
        Values values{};
        for (clap_id i = 0; i < 4; ++i)
        {
            double value = -1;
            params->get_value (&instance->plugin(), i, &value);
            values[i] = static_cast<float> (value);
        }
        return values;
    }

    // Values the host sends with the next block.
    InputEvents pending;
    // What the plug-in sent back, in order, from blocks and flushes.
    std::vector<OutputEvents::Event> received;
    std::pair<int, int> size{};
    Host host;
    // The file stays loaded until the instance has gone.
    std::unique_ptr<Library> library;
    std::unique_ptr<Instance> instance;

private:
    void step()
    {
        std::vector<std::vector<float>> in (2, std::vector<float> (blockSize, 0.01f)),
            out (2, std::vector<float> (blockSize));
        OutputEvents out_events;
        instance->process (in, out, pending, out_events);
        pending.clear();
        received.insert (received.end(), out_events.received.begin(), out_events.received.end());

        for (const auto& [id, period] : std::map<clap_id, uint32_t> (host.timers))
            timerSupport->on_timer (&instance->plugin(), id);
        for (const auto& [fd, flags] : std::map<int, uint32_t> (host.fds))
        {
            pollfd watch{ fd, POLLIN, 0 };
            if (fdSupport != nullptr && poll (&watch, 1, 0) > 0)
                fdSupport->on_fd (&instance->plugin(), fd, CLAP_POSIX_FD_READ);
        }
        instance->runCallbacks();
        pumpMessages (5);
    }

    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport = nullptr;
    std::unique_ptr<juce::Component> holder;
};

class ClapWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (screen.isOpen());
        ASSERT_TRUE (art.isComplete());
        ASSERT_TRUE (host.isReady());
    }

    void openWindow()
    {
        ASSERT_TRUE (host.openWindow());
        EXPECT_EQ (host.size, std::make_pair (windowWidth, windowHeight));
        ASSERT_TRUE (host.cycleUntil ([this] { return pluginArea().width == windowWidth; }, 5000))
            << "the plug-in's window never appeared in the host's";
        host.cycle (2 * tickMs);
        host.received.clear();
    }

    ScreenArea pluginArea() { return screen.windowArea (screen.firstWindowOfAnotherClient (host.hostWindow())); }

    // The plug-in's values and what the window shows are both `expected`.
    void expectEverywhere (const Values& expected)
    {
        const auto picture = composeWindow (art, windowStateOf (expected));
        juce::Image shown;
        host.cycleUntil (
            [&]
            {
                shown = captureScreen (screen, pluginArea());
                return shown.isValid() && comparePictures (shown, picture).differentPixels == 0;
            },
            5000);
        ASSERT_TRUE (shown.isValid());
        EXPECT_EQ (comparePictures (shown, picture).differentPixels, 0)
            << "the window does not show " << describe (expected);
        EXPECT_EQ (describe (host.pluginValues()), describe (expected)) << "the plug-in's values";
    }

    void movePointer (juce::Point<int> inWindow)
    {
        const auto area = pluginArea();
        screen.movePointer (area.x + inWindow.x, area.y + inWindow.y);
        host.cycle (15);
    }

    void press (bool down)
    {
        screen.pressButton (down);
        host.cycle (30);
    }

    X11Screen screen;
    WindowArt art;
    ClapHost host;
};

TEST_F (ClapWindowTest, OpensInTheHostsWindowDrivenByItsTimerAndDisplayWatch)
{
    openWindow();
    EXPECT_EQ (host.host.timers.size(), 1u);
    EXPECT_EQ (host.host.fds.size(), 1u) << "the X connection is not watched";
    expectEverywhere ({ 1.0f, 0.0f, 0.0f, 0.0f });

    // Closed and opened again, as a user toggles a plug-in's window; nothing stays registered.
    host.closeWindow();
    EXPECT_TRUE (host.host.timers.empty());
    EXPECT_TRUE (host.host.fds.empty());
    openWindow();
    expectEverywhere ({ 1.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (X11Screen::errorCount(), 0);
}

TEST_F (ClapWindowTest, ADragSendsItsValuesInsideAGesture)
{
    openWindow();
    const clap_id dragged = 2; // dbPhase2, the middle fader

    // 500 px cover the whole range: 100 px up from 0 are 0.2.
    const juce::Point<int> start{ faderArea[1].getCentreX(), faderArea[1].getBottom() - 10 };
    movePointer (start);
    press (true);
    for (int dy = 5; dy <= 100; dy += 5)
        movePointer (start - juce::Point<int> (0, dy));
    press (false);
    host.cycle (4 * tickMs);

    ASSERT_GE (host.received.size(), 4u);
    EXPECT_EQ (host.received.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.received.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    std::vector<double> values;
    for (const auto& e : host.received)
    {
        EXPECT_EQ (e.id, dragged);
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            values.push_back (e.value);
    }
    ASSERT_GE (values.size(), 3u) << "the drag reached the host only at its end";
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GT (values[i], values[i - 1]);
    EXPECT_NEAR (values.back(), 0.2, 1.0e-6);
    expectEverywhere ({ 1.0f, 0.0f, 0.2f, 0.0f });
}

TEST_F (ClapWindowTest, TheHostsValuesReachTheWindowAndComeNotBack)
{
    openWindow();
    host.pending.addValue (3, 0.75);
    host.pending.addValue (0, 0.0);
    host.cycle (2 * tickMs);
    expectEverywhere ({ 0.0f, 0.0f, 0.0f, 0.75f });
    EXPECT_TRUE (host.received.empty());
}

// A host may delete the instance with the window open, and a second window is refused while one
// is open.
TEST_F (ClapWindowTest, SurvivesDeletionWithTheWindowOpen)
{
    openWindow();
    const auto* gui = host.instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    EXPECT_FALSE (gui->create (&host.instance->plugin(), CLAP_WINDOW_API_X11, false));
    host.deleteInstance();
    pumpMessages (tickMs);
    EXPECT_TRUE (host.host.timers.empty());
    EXPECT_TRUE (host.host.fds.empty());
}
} // namespace
} // namespace glimmerbox_editor_test

int main (int argc, char** argv)
{
    glimmerbox_editor_test::X11Screen::prepareProcess();
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    glimmerbox_editor_test::X11Screen screen;
    if (! screen.isOpen() || ! screen.waitForWindowManager (10000))
    {
        std::fprintf (stderr, "No X display with XTEST and a window manager: run through run-under-xvfb.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

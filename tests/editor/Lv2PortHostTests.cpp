// The LV2 build as a control-port host such as Ardour drives it, spoken at the LV2 binary interface
// with no host library in between: the host keeps its own value for each control port (what its
// generic controls show and its automation writes) and copies them into the ports before every
// run(); the plug-in's window is its X11 UI with instance access, embedded in a window of the
// host's, idled as a host does, its port writes taken at once and its ui:touch gestures recorded;
// states are saved and restored as lilv does (the plug-in's properties plus the port values, the
// ports set after the plug-in's restore).
//
// After a drag in the window, a change by the host and a restore, the host's values, the values
// the plug-in saves and what the window shows must all agree. Run through run-under-xvfb.sh.

#include "EditorHost.h"
#include "UridMap.h"

#include <lv2/core/lv2.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glimmerbox_editor_test
{
namespace
{
constexpr uint32_t firstControlPort = 4; // after the four audio ports
constexpr int blockSize = 256;
constexpr int tickMs = 50;

using Values = std::array<float, 4>; // Enable, dbPhase1, dbPhase2, dbPhase3
constexpr Values defaults{ 1.0f, 0.0f, 0.0f, 0.0f };

std::string describe (const Values& v)
{
    char text[96];
    std::snprintf (text, sizeof (text), "{%g, %g, %g, %g}", double (v[0]), double (v[1]), double (v[2]), double (v[3]));
    return text;
}

WindowState windowStateOf (const Values& v) { return { v[0] >= 0.5f, { v[1], v[2], v[3] } }; }

// What a host stores of an instance: the plug-in's own properties and, unless the state was saved
// by a build that had no control ports, the host's port values.
struct SavedState
{
    struct Property
    {
        uint32_t type = 0;
        std::string bytes;
    };
    std::map<uint32_t, Property> properties;
    std::optional<Values> ports;
};

class PortHost
{
public:
    PortHost()
    {
        const auto library = builtPluginLibrary (PluginFormat::lv2);
        // Kept mapped after dlclose, as the hosts under test keep theirs: the leak checker can then
        // name the system libraries the window pulls in (tests/lsan-suppressions.txt).
        handleOfLibrary = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handleOfLibrary == nullptr)
            return;

        using PluginEntry = const LV2_Descriptor* (*)(uint32_t);
        using UiEntry = const LV2UI_Descriptor* (*)(uint32_t);
        const auto pluginEntry = reinterpret_cast<PluginEntry> (dlsym (handleOfLibrary, "lv2_descriptor"));
        const auto uiEntry = reinterpret_cast<UiEntry> (dlsym (handleOfLibrary, "lv2ui_descriptor"));
        descriptor = pluginEntry != nullptr ? pluginEntry (0) : nullptr;
        uiDescriptor = uiEntry != nullptr ? uiEntry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        const auto bundle = builtPlugin (PluginFormat::lv2).getFullPathName() + "/";
        handle = descriptor->instantiate (descriptor, 44100.0, bundle.toRawUTF8(), features.data());
        if (handle == nullptr)
            return;

        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        for (uint32_t i = 0; i < 4; ++i)
            descriptor->connect_port (handle, firstControlPort + i, &ports[i]);
        descriptor->activate (handle);
    }

    ~PortHost()
    {
        closeUi();
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
        if (handleOfLibrary != nullptr)
            dlclose (handleOfLibrary);
    }

    bool isReady() const noexcept { return handle != nullptr && state != nullptr && uiDescriptor != nullptr; }

    // The host's own values: what its controls show and what it copies into the ports.
    Values controls = defaults;
    // While set, the host's loop runs no audio (an engine that is late, or stopped).
    bool audioHeld = false;

    // One block of audio, the ports first set from the host's values.
    void runBlock()
    {
        ports = controls;
        for (int i = 0; i < blockSize; ++i)
            input[0][static_cast<size_t> (i)] = input[1][static_cast<size_t> (i)] = (i % 7) * 0.01f;
        descriptor->connect_port (handle, 0, input[0].data());
        descriptor->connect_port (handle, 1, input[1].data());
        descriptor->connect_port (handle, 2, output[0].data());
        descriptor->connect_port (handle, 3, output[1].data());
        descriptor->run (handle, blockSize);
    }

    // The host's loop: audio, the UI's idle call, the host's own window; about real time.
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

    //==========================================================================
    SavedState save()
    {
        SavedState saved;
        const auto store = [] (LV2_State_Handle target, uint32_t key, const void* value, size_t size, uint32_t type,
                               uint32_t) -> LV2_State_Status
        {
            static_cast<SavedState*> (target)->properties[key] = { type, std::string (static_cast<const char*> (value),
                                                                                      size) };
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ (state->save (handle, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()),
                   LV2_STATE_SUCCESS);
        saved.ports = controls;
        return saved;
    }

    // As lilv restores: the plug-in's properties first, then the port values stored with them.
    void restore (const SavedState& saved)
    {
        const auto retrieve = [] (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            const auto& properties = static_cast<const SavedState*> (source)->properties;
            const auto found = properties.find (key);
            if (found == properties.end())
                return nullptr;
            *size = found->second.bytes.size();
            *type = found->second.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found->second.bytes.data();
        };
        EXPECT_EQ (state->restore (handle, retrieve, const_cast<SavedState*> (&saved), 0, features.data()),
                   LV2_STATE_SUCCESS);
        if (saved.ports)
            controls = *saved.ports;
    }

    // The values the plug-in itself holds, read from the chunk it saves.
    Values pluginValues()
    {
        const auto saved = save();
        const auto found = saved.properties.find (urids.map (GLIMMERBOX_LV2_URI ":StateString"));
        if (found == saved.properties.end())
        {
            ADD_FAILURE() << "the plug-in saved no chunk";
            return {};
        }
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (juce::String::fromUTF8 (found->second.bytes.c_str()));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
        if (xml == nullptr)
        {
            ADD_FAILURE() << "the plug-in's chunk does not read";
            return {};
        }
        return { static_cast<float> (xml->getDoubleAttribute ("dbEnable")),
                 static_cast<float> (xml->getDoubleAttribute ("dbParam1")),
                 static_cast<float> (xml->getDoubleAttribute ("dbParam2")),
                 static_cast<float> (xml->getDoubleAttribute ("dbParam3")) };
    }

    //==========================================================================
    // The plug-in's window in a window of the host's at a fixed place on the screen.
    bool openUi()
    {
        holder = std::make_unique<juce::Component>();
        holder->setOpaque (true);
        holder->setBounds (100, 80, windowWidth, windowHeight);
        holder->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        holder->setVisible (true);

        const LV2_Feature instanceAccess{ LV2_INSTANCE_ACCESS_URI, handle };
        const LV2_Feature parent{ LV2_UI__parent, holder->getWindowHandle() };
        const LV2_Feature touchFeature{ LV2_UI__touch, &touch };
        const LV2_Feature resizeFeature{ LV2_UI__resize, &resize };
        const LV2_Feature idleFeature{ LV2_UI__idleInterface, nullptr };
        const LV2_Feature* uiFeatures[] = { &mapFeature,    &instanceAccess, &parent, &touchFeature,
                                            &resizeFeature, &idleFeature,    nullptr };

        const auto bundle = builtPlugin (PluginFormat::lv2).getFullPathName() + "/";
        LV2UI_Widget widget = nullptr;
        ui = uiDescriptor->instantiate (uiDescriptor, GLIMMERBOX_LV2_URI, bundle.toRawUTF8(), writeFunction, this,
                                        &widget, uiFeatures);
        if (ui == nullptr || widget == nullptr)
            return false;
        idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));

        // Hosts tell a new UI every control port's value.
        for (uint32_t i = 0; i < 4; ++i)
            uiDescriptor->port_event (ui, firstControlPort + i, sizeof (float), 0, &controls[i]);
        return idle != nullptr;
    }

    void closeUi()
    {
        if (ui != nullptr)
            uiDescriptor->cleanup (std::exchange (ui, nullptr));
        holder.reset();
    }

    unsigned long hostWindow() const
    {
        return holder != nullptr ? reinterpret_cast<unsigned long> (holder->getWindowHandle()) : 0;
    }

    // What the UI told the host: port writes and touches, in order.
    struct UiEvent
    {
        enum class Kind
        {
            write,
            touchOn,
            touchOff
        } kind;
        uint32_t port;
        float value;
    };
    std::vector<UiEvent> uiEvents;
    std::pair<int, int> requestedSize{};

private:
    void step()
    {
        if (! audioHeld)
            runBlock();
        if (ui != nullptr)
            idle->idle (ui);
        pumpMessages (5);
    }

    static void writeFunction (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                               const void* buffer)
    {
        auto& host = *static_cast<PortHost*> (controller);
        if (protocol != 0 || size != sizeof (float) || port < firstControlPort || port >= firstControlPort + 4)
        {
            ADD_FAILURE() << "a write the host cannot take: port " << port << ", protocol " << protocol;
            return;
        }
        float value = 0.0f;
        std::memcpy (&value, buffer, sizeof (value));
        // Like Ardour: the control takes the value at once, the port at the next run.
        host.controls[port - firstControlPort] = value;
        host.uiEvents.push_back ({ UiEvent::Kind::write, port, value });
    }

    glimmerbox_lv2_test::UridMap urids;
    const int32_t maxBlock = blockSize;
    const LV2_Options_Option options[2]{ { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                                           sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature mapFeature{ LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const std::array<const LV2_Feature*, 4> features{ &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2UI_Touch touch{ this, [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed)
                       {
                           static_cast<PortHost*> (self)->uiEvents.push_back (
                               { grabbed ? UiEvent::Kind::touchOn : UiEvent::Kind::touchOff, port, 0.0f });
                       } };
    LV2UI_Resize resize{ this, [] (LV2UI_Feature_Handle self, int width, int height)
                         {
                             static_cast<PortHost*> (self)->requestedSize = { width, height };
                             return 0;
                         } };

    void* handleOfLibrary = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::unique_ptr<juce::Component> holder;

    Values ports = defaults;
    std::array<std::array<float, blockSize>, 2> input{}, output{};
};

//==============================================================================
class Lv2PortHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (screen.isOpen());
        ASSERT_TRUE (art.isComplete());
        ASSERT_TRUE (host.isReady()) << "the LV2 build did not load: " << dlerror();
    }

    void openWindow()
    {
        ASSERT_TRUE (host.openUi());
        EXPECT_EQ (host.requestedSize, std::make_pair (windowWidth, windowHeight));
        ASSERT_TRUE (host.cycleUntil ([this] { return pluginArea().width == windowWidth; }, 5000))
            << "the plug-in's window never appeared in the host's";
        host.cycle (2 * tickMs);
        host.uiEvents.clear();
    }

    ScreenArea pluginArea() { return screen.windowArea (screen.firstWindowOfAnotherClient (host.hostWindow())); }

    // The host's values, the plug-in's and the window's all show `expected`.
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

        EXPECT_EQ (describe (host.controls), describe (expected)) << "the host's values";
        EXPECT_EQ (describe (host.pluginValues()), describe (expected)) << "the plug-in's values";
    }

    std::vector<PortHost::UiEvent> eventsFor (uint32_t port) const
    {
        std::vector<PortHost::UiEvent> found;
        for (const auto& e : host.uiEvents)
            if (e.port == port)
                found.push_back (e);
        return found;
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
    PortHost host;
};

TEST_F (Lv2PortHostTest, ADragWritesThePortInsideATouchAndEveryoneReadsItsValue)
{
    host.controls = { 1.0f, 0.0f, 0.3f, 0.0f };
    openWindow();
    const uint32_t port = firstControlPort + 2; // dbPhase2, the middle fader

    // 500 px cover the whole range: 100 px up from 0.3 are 0.5.
    const juce::Point<int> start{ faderArea[1].getCentreX(), faderArea[1].getBottom() - 10 };
    movePointer (start);
    press (true);
    for (int dy = 5; dy <= 100; dy += 5)
        movePointer (start - juce::Point<int> (0, dy));
    press (false);
    host.cycle (4 * tickMs);

    const auto events = eventsFor (port);
    ASSERT_GE (events.size(), 4u);
    EXPECT_EQ (events.front().kind, PortHost::UiEvent::Kind::touchOn);
    EXPECT_EQ (events.back().kind, PortHost::UiEvent::Kind::touchOff);
    std::vector<float> written;
    for (const auto& e : events)
        if (e.kind == PortHost::UiEvent::Kind::write)
            written.push_back (e.value);
    ASSERT_GE (written.size(), 3u) << "the drag reached the host only at its end";
    for (size_t i = 1; i < written.size(); ++i)
        EXPECT_GT (written[i], written[i - 1]);
    EXPECT_EQ (eventsFor (port - 1).size() + eventsFor (port + 1).size(), 0u) << "another port was written";

    EXPECT_NEAR (written.back(), 0.5f, 1.0e-6f);
    expectEverywhere ({ 1.0f, 0.0f, 0.5f, 0.0f });
}

TEST_F (Lv2PortHostTest, AClickOnTheSwitchWritesThePort)
{
    openWindow();
    movePointer (enableFaceArea.getCentre());
    press (true);
    press (false);
    host.cycle (4 * tickMs);

    expectEverywhere ({ 0.0f, 0.0f, 0.0f, 0.0f });
    const auto events = eventsFor (firstControlPort);
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back().kind, PortHost::UiEvent::Kind::touchOff);
}

// A host that applies the UI's writes in its audio thread announces them only when that runs: the
// touch must not end before, nor stay open for ever when no audio runs.
TEST_F (Lv2PortHostTest, ATouchEndsOnceTheAudioHasTheLastWriteOrAfterAWhileWithoutAudio)
{
    openWindow();
    using Kind = PortHost::UiEvent::Kind;
    const auto kindsOfEnablePort = [this]
    {
        std::vector<Kind> kinds;
        for (const auto& e : eventsFor (firstControlPort))
            kinds.push_back (e.kind);
        return kinds;
    };

    host.audioHeld = true;
    movePointer (enableFaceArea.getCentre());
    press (true);
    press (false);
    host.cycle (200);
    EXPECT_EQ (kindsOfEnablePort(), (std::vector<Kind>{ Kind::touchOn, Kind::write }))
        << "the touch ended before the audio took the write";

    host.audioHeld = false;
    host.cycle (2 * tickMs);
    EXPECT_EQ (kindsOfEnablePort(), (std::vector<Kind>{ Kind::touchOn, Kind::write, Kind::touchOff }));

    // No audio at all: the touch still ends, within a second.
    host.uiEvents.clear();
    host.audioHeld = true;
    press (true);
    press (false);
    host.cycle (1000);
    EXPECT_EQ (kindsOfEnablePort(), (std::vector<Kind>{ Kind::touchOn, Kind::write, Kind::touchOff }));
    host.audioHeld = false;
    expectEverywhere ({ 1.0f, 0.0f, 0.0f, 0.0f });
}

TEST_F (Lv2PortHostTest, TheHostsChangesReachThePluginAndTheWindowAndComeNotBack)
{
    openWindow();

    // Automation writes the ports; the plug-in follows at the next run, snapping to its steps.
    host.controls = { 0.0f, 0.25f, 0.5f, 0.75f };
    expectEverywhere ({ 0.0f, 0.25f, 0.5f, 0.75f });
    host.controls = { 1.0f, 0.0f, 0.123f, 1.0f };
    expectEverywhere ({ 1.0f, 0.0f, 0.123f, 1.0f });

    host.controls[3] = 0.12345f;
    host.cycle (2 * tickMs);
    EXPECT_FLOAT_EQ (host.pluginValues()[3], 0.123f);

    // Nothing the host set is written back to it.
    EXPECT_TRUE (host.uiEvents.empty());
}

TEST_F (Lv2PortHostTest, ARestoredStateAgreesEverywhere)
{
    // Saved by another instance, with the values its host had set.
    PortHost other;
    ASSERT_TRUE (other.isReady());
    other.controls = { 0.0f, 0.123f, 0.456f, 0.789f };
    other.runBlock();
    const auto saved = other.save();

    openWindow();
    host.controls = { 1.0f, 0.9f, 0.9f, 0.9f };
    host.cycle (2 * tickMs);
    host.restore (saved);
    host.cycle (2 * tickMs);
    expectEverywhere ({ 0.0f, 0.123f, 0.456f, 0.789f });

    // A state saved by the host from what it read is the same again, and restores the same.
    const auto again = host.save();
    EXPECT_EQ (describe (*again.ports), describe (*saved.ports));
    host.controls = defaults;
    host.cycle (2 * tickMs);
    host.restore (again);
    expectEverywhere ({ 0.0f, 0.123f, 0.456f, 0.789f });
}

TEST_F (Lv2PortHostTest, ASessionOfTheBuildWithoutControlPortsKeepsItsSoundAndTheHostLearnsIt)
{
    // Earlier builds saved the chunk alone: their sessions hold no values for these ports.
    PortHost other;
    ASSERT_TRUE (other.isReady());
    other.controls = { 1.0f, 0.123f, 0.456f, 0.789f };
    other.runBlock();
    auto saved = other.save();
    saved.ports.reset();

    // No window yet: the host's ports stay at their defaults, and the plug-in keeps the chunk's
    // values however long it runs.
    host.restore (saved);
    host.cycle (4 * tickMs);
    EXPECT_EQ (describe (host.pluginValues()), describe ({ 1.0f, 0.123f, 0.456f, 0.789f }));
    EXPECT_EQ (describe (host.controls), describe (defaults));

    // Once the window opens, it tells the host.
    ASSERT_TRUE (host.openUi());
    host.cycleUntil ([this] { return host.controls[3] > 0.0f; }, 2000);
    expectEverywhere ({ 1.0f, 0.123f, 0.456f, 0.789f });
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

#pragma once

// The CLAP plug-in's window (ClapWindow.cpp): the editor embedded in an X11 window of the host's,
// run from the host's main thread through the host's timer and its watch of the X connection.

#include "ClapInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace glimmerbox::clap
{
class Plugin;

class Window : public juce::Component
{
public:
    // The window there is: an embedded X11 one. Hosts ask while they scan, with a host object
    // that offers none of its services, and remember the answer.
    static bool isSupported (const char* api, bool isFloating);
    // Whether this host can run it: from its main thread, through its timers.
    static bool canRun (const Plugin& plugin);

    // Creates the editor; null if the processor has none or already shows one.
    static std::unique_ptr<Window> create (Plugin& plugin);
    // Deletes it, and gives the framework's message loop back to its own thread only after.
    static void destroy (std::unique_ptr<Window>& window);
    ~Window() override;

    bool embedIn (clap_xwnd parent);
    bool sizeOnScreen (uint32_t& width, uint32_t& height) const;
    bool acceptsSize (uint32_t width, uint32_t height) const;

    // The host's timer or its watch of the X connection: the framework's pending messages and
    // window events.
    void serviceEvents();
    bool ownsTimer (clap_id id) const noexcept { return timerId == id; }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    explicit Window (Plugin& plugin);
    void watchDisplay();

    Plugin& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    clap_id timerId = CLAP_INVALID_ID;
    int displayFd = -1;

    struct EventLoop;
    std::unique_ptr<EventLoop> eventLoop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
} // namespace glimmerbox::clap

#pragma once

// A minimal host for the plug-in's window: loads the built plug-in in any of its formats through
// JUCE's hosting, opens the editor in a top-level window on the X display, records what the
// plug-in reports back, and drives the window with real pointer input.

#include "PluginFormats.h"
#include "WindowPicture.h"
#include "X11Screen.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace glimmerbox_editor_test
{
// The plug-in's parameters as a host sees them.
enum ParameterIndex
{
    enableIndex = 0,
    phase1Index = 1,
    phase2Index = 2,
    phase3Index = 3
};

using glimmerbox::hosting::PluginFormat;

// The built plug-in of a format: the VST2 shared object, the VST3 bundle or the LV2 bundle.
juce::File builtPlugin (PluginFormat);

// The shared object that holds the code of the built plug-in of a format.
juce::File builtPluginLibrary (PluginFormat);

// Loads the built plug-in as a host of its format does (scan, then create from the description).
// Returns null and fills `error` if that fails.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (PluginFormat, juce::String& error);
// The VST2 build.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error);

// What the screen shows in an area (invalid if the area is off the screen or empty).
juce::Image captureScreen (X11Screen&, ScreenArea);

// Runs the host's message loop, which also gives the open editor its idle calls.
void pumpMessages (int milliseconds);

// Pumps until `condition` holds or the time is up; returns the condition's last result.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

//==============================================================================
// Everything the plug-in tells the host about its parameters, in order.
struct HostCallback
{
    enum class Kind
    {
        value,
        gestureBegin,
        gestureEnd,
        processorChanged
    };

    Kind kind;
    int index;
    float value;
};

class HostCallbackLog : public juce::AudioProcessorListener
{
public:
    // Reports parameters by their place in the plug-in's own order (hosting::parametersInPluginOrder)
    // rather than the host's, where VST3 and LV2 hosts add a bypass parameter.
    void useOrderOf (juce::AudioPluginInstance&);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    std::vector<HostCallback> take();
    std::vector<HostCallback> events() const;

private:
    void add (HostCallback);

    mutable std::mutex lock;
    std::vector<HostCallback> log;
    std::vector<int> pluginIndexOfHostIndex;
};

juce::String describe (const std::vector<HostCallback>&);

//==============================================================================
// The host's audio: blocks of noise at about the pace of real time on a thread of their own, as a
// host plays while its windows are open. An LV2 host exchanges parameter values with the plug-in
// only inside run(), so without audio nothing moves between them.
class HostAudio
{
public:
    static constexpr int blockSize = 256;

    explicit HostAudio (juce::AudioPluginInstance&);
    ~HostAudio();

    int blocksProcessed() const noexcept { return blocks.load(); }
    bool outputWasFinite() const noexcept { return outputFinite.load(); }

private:
    void run();

    juce::AudioPluginInstance& instance;
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::atomic<bool> outputFinite{ true };
    std::thread thread;
};

//==============================================================================
// The plug-in's editor, opened as a host opens it: the hosting wrapper asks for the editor
// through the format's own interface (VST2 editor calls, a VST3 IPlugView, an LV2 X11 UI) and
// embeds it in a top-level window at a fixed screen position.
class EditorWindow
{
public:
    static constexpr int screenX = 100;
    static constexpr int screenY = 80;

    EditorWindow (juce::AudioPluginInstance&, X11Screen&);
    ~EditorWindow();

    // The hosting wrapper's editor component (null if the plug-in offered none).
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor; }

    // Waits until the plug-in's own X window is mapped inside the host window; false if it
    // never appears.
    bool waitUntilOpen (int timeoutMilliseconds = 5000);

    // The plug-in's X window on the screen (empty before it is open).
    ScreenArea pluginArea();

    // The plug-in's own X window inside the host's (0 before it is open).
    unsigned long pluginWindow();

    // What the screen shows where the plug-in's window is (invalid if it is not open).
    juce::Image capture();

    // Captures until the window shows `expected` exactly (in `area`, or everywhere if it is
    // empty) or the time is up; returns the last capture.
    juce::Image captureWhenShowing (const juce::Image& expected, int timeoutMilliseconds = 5000,
                                    juce::Rectangle<int> area = {});

    // Real pointer input at window coordinates, pumping the host's loop after each step.
    void moveTo (juce::Point<int> windowPosition);
    void press();
    void release();
    // Moves in steps of at most `stepPixels`, pausing between steps so that every step
    // arrives as its own drag event.
    void glideTo (juce::Point<int> windowPosition, int stepPixels = 5);
    void click (juce::Point<int> windowPosition);
    void doubleClick (juce::Point<int> windowPosition);

private:
    X11Screen& screen;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::Point<int> pointer;
    bool closesThroughXEmbed = false;
};
} // namespace glimmerbox_editor_test

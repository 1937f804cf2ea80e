#include "EditorHost.h"

#include "formats/FrameworkCompat.h"

#include <chrono>
#include <cmath>

namespace glimmerbox_editor_test
{
juce::File builtPlugin (PluginFormat format)
{
    switch (format)
    {
        case PluginFormat::vst3:
            return juce::File (GLIMMERBOX_VST3_BUNDLE);
        case PluginFormat::lv2:
            return juce::File (GLIMMERBOX_LV2_BUNDLE);
        case PluginFormat::clap:
            return juce::File (GLIMMERBOX_CLAP_BINARY);
        case PluginFormat::vst2:
            break;
    }
    return juce::File (GLIMMERBOX_PLUGIN_BINARY);
}

juce::File builtPluginLibrary (PluginFormat format)
{
    const auto plugin = builtPlugin (format);
    if (! plugin.isDirectory())
        return plugin;

    // A bundle holds one shared object (VST3: Contents/<architecture>/, LV2: at the top).
    const auto libraries = plugin.findChildFiles (juce::File::findFiles, true, "*.so");
    return libraries.isEmpty() ? juce::File() : libraries.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (PluginFormat format, juce::String& error)
{
    auto loaded = glimmerbox::hosting::loadPlugin (builtPlugin (format), 44100.0, 512);
    error = loaded.error;
    return std::move (loaded.instance);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    return loadPlugin (PluginFormat::vst2, error);
}

juce::Image captureScreen (X11Screen& screen, ScreenArea area)
{
    const auto pixels = screen.capture (area);
    if (pixels.empty())
        return {};

    juce::Image image (juce::Image::RGB, area.width, area.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            data.setPixelColour (x, y, juce::Colour (0xff000000u | pixels[static_cast<size_t> (y * area.width + x)]));
    return image;
}

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return condition();
        pumpMessages (10);
    }
    return true;
}

//==============================================================================
void HostCallbackLog::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    add ({ HostCallback::Kind::value, index, value });
}

void HostCallbackLog::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    add ({ HostCallback::Kind::processorChanged, -1, 0.0f });
}

void HostCallbackLog::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    add ({ HostCallback::Kind::gestureBegin, index, 0.0f });
}

void HostCallbackLog::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    add ({ HostCallback::Kind::gestureEnd, index, 0.0f });
}

void HostCallbackLog::useOrderOf (juce::AudioPluginInstance& instance)
{
    const auto ordered = glimmerbox::hosting::parametersInPluginOrder (instance);
    const std::lock_guard<std::mutex> guard (lock);
    pluginIndexOfHostIndex.assign (static_cast<size_t> (instance.getParameters().size()), -1);
    for (size_t i = 0; i < ordered.size(); ++i)
    {
        const auto hostIndex = ordered[i]->getParameterIndex();
        if (hostIndex >= 0 && static_cast<size_t> (hostIndex) < pluginIndexOfHostIndex.size())
            pluginIndexOfHostIndex[static_cast<size_t> (hostIndex)] = static_cast<int> (i);
    }
}

void HostCallbackLog::add (HostCallback callback)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (callback.index >= 0 && static_cast<size_t> (callback.index) < pluginIndexOfHostIndex.size())
        callback.index = pluginIndexOfHostIndex[static_cast<size_t> (callback.index)];
    log.push_back (callback);
}

std::vector<HostCallback> HostCallbackLog::take()
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::exchange (log, {});
}

std::vector<HostCallback> HostCallbackLog::events() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

juce::String describe (const std::vector<HostCallback>& callbacks)
{
    juce::StringArray lines;
    for (const auto& c : callbacks)
    {
        switch (c.kind)
        {
            case HostCallback::Kind::value:
                lines.add ("value " + juce::String (c.index) + " = " + juce::String (c.value, 4));
                break;
            case HostCallback::Kind::gestureBegin:
                lines.add ("begin " + juce::String (c.index));
                break;
            case HostCallback::Kind::gestureEnd:
                lines.add ("end " + juce::String (c.index));
                break;
            case HostCallback::Kind::processorChanged:
                lines.add ("processor changed");
                break;
        }
    }
    return lines.isEmpty() ? juce::String ("(none)") : lines.joinIntoString (", ");
}

//==============================================================================
HostAudio::HostAudio (juce::AudioPluginInstance& i) : instance (i)
{
    instance.setPlayConfigDetails (2, 2, 44100.0, blockSize);
    instance.prepareToPlay (44100.0, blockSize);
    thread = std::thread ([this] { run(); });
}

HostAudio::~HostAudio()
{
    stop = true;
    thread.join();
    instance.releaseResources();
}

void HostAudio::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    while (! stop.load())
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);

        instance.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    outputFinite = false;
        ++blocks;
        // 256 frames at 44.1 kHz last 5.8 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

//==============================================================================
EditorWindow::EditorWindow (juce::AudioPluginInstance& instance, X11Screen& s) : screen (s)
{
    editor = FrameworkCompat::createEditorAndMakeActive (instance);
    if (editor == nullptr)
        return;
    closesThroughXEmbed = glimmerbox::hosting::formatOfInstance (instance) == PluginFormat::lv2;

    // Sized to the editor before it goes on screen, as hosts do: a document window put on the
    // desktop first starts at its 128x128 minimum, and a hosting editor that hands the plug-in
    // its window then can leave the plug-in's window at that size.
    window = std::make_unique<juce::DocumentWindow> ("Glimmerbox", juce::Colours::black, 0, false);
    window->setUsingNativeTitleBar (true);
    window->setResizable (false, false);
    window->setContentOwned (editor, true);
    window->setTopLeftPosition (screenX, screenY);
    window->addToDesktop();
    window->setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // JUCE 7.0.5's LV2 host embeds the UI through XEmbedComponent, which answers a change of the
    // embedded window's size with a deferred call holding a plain pointer to itself: run after the
    // editor is gone, it calls into freed memory and crashes the host. A host that closes the
    // window right after a change of size hits it; let such calls run first.
    if (closesThroughXEmbed)
        pumpMessages (150);

    // Deleting the window deletes the hosting editor, which closes the plug-in's editor.
    window.reset();
}

bool EditorWindow::waitUntilOpen (int timeoutMilliseconds)
{
    // The plug-in's framework may create its window at 1x1 and size it right after; on a loaded
    // machine the first look can fall in between, so the window counts as there once it is larger,
    // and once the window that holds it has room for it.
    const auto fitsItsHolder = [this]
    {
        const auto own = pluginArea();
        const auto holder = screen.parentArea (pluginWindow());
        return own.width > 1 && own.height > 1 && holder.width >= own.width && holder.height >= own.height;
    };
    if (window == nullptr)
        return false;
    if (! closesThroughXEmbed)
        return pumpUntil (fitsItsHolder, timeoutMilliseconds);

    // JUCE 7.0.5's LV2 host holds the plug-in's window in an embedding window of its own that
    // takes its size only from a change of the plug-in window's size that it sees after it has
    // adopted that window, a race between the two on the host's message thread. Often the
    // plug-in's window already has its size by then: the embedding window stays 1x1, and on a loaded
    // machine it can even shrink the plug-in's window to 1x1 too. The plug-in's size (the hosting
    // editor's) is then announced on its window again, every so often until the embedding window
    // has it, as a user would make such a host look at the window again.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! pumpUntil (fitsItsHolder, 100))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        screen.announceSize (pluginWindow(), editor->getWidth(), editor->getHeight());
    }
    return true;
}

unsigned long EditorWindow::pluginWindow()
{
    if (editor == nullptr || editor->getPeer() == nullptr)
        return 0;

    // The hosting editor hands the plug-in a window inside its top-level one: the top-level
    // window itself (VST2), or an embedding window of its own further down (VST3, LV2). The
    // plug-in's framework has its own X connection, so its window is the first one in there that
    // another client created.
    const auto hostWindow = reinterpret_cast<unsigned long> (editor->getPeer()->getNativeHandle());
    return screen.firstWindowOfAnotherClient (hostWindow);
}

ScreenArea EditorWindow::pluginArea() { return screen.windowArea (pluginWindow()); }

juce::Image EditorWindow::capture() { return captureScreen (screen, pluginArea()); }

juce::Image EditorWindow::captureWhenShowing (const juce::Image& expected, int timeoutMilliseconds,
                                              juce::Rectangle<int> area)
{
    if (area.isEmpty())
        area = expected.getBounds();

    juce::Image last;
    pumpUntil (
        [&]
        {
            last = capture();
            return last.isValid() && last.getBounds() == expected.getBounds() &&
                   comparePictures (last, expected, area).differentPixels == 0;
        },
        timeoutMilliseconds);
    return last;
}

void EditorWindow::moveTo (juce::Point<int> windowPosition)
{
    const auto area = pluginArea();
    pointer = windowPosition;
    screen.movePointer (area.x + windowPosition.x, area.y + windowPosition.y);
    pumpMessages (15);
}

void EditorWindow::press()
{
    screen.pressButton (true);
    pumpMessages (30);
}

void EditorWindow::release()
{
    screen.pressButton (false);
    pumpMessages (30);
}

void EditorWindow::glideTo (juce::Point<int> windowPosition, int stepPixels)
{
    const auto start = pointer;
    const auto distance = static_cast<int> (std::ceil (start.getDistanceFrom (windowPosition)));
    const int steps = juce::jmax (1, (distance + stepPixels - 1) / stepPixels);

    for (int i = 1; i <= steps; ++i)
        moveTo (start + (windowPosition - start) * i / steps);
}

void EditorWindow::click (juce::Point<int> windowPosition)
{
    moveTo (windowPosition);
    press();
    release();
}

void EditorWindow::doubleClick (juce::Point<int> windowPosition)
{
    moveTo (windowPosition);
    screen.pressButton (true);
    screen.pressButton (false);
    pumpMessages (40);
    screen.pressButton (true);
    screen.pressButton (false);
    pumpMessages (40);
}
} // namespace glimmerbox_editor_test

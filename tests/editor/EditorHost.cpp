#include "EditorHost.h"

namespace glimmerbox_editor_test
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, GLIMMERBOX_PLUGIN_BINARY);

    if (found.isEmpty())
    {
        error = "no plug-in found in " + juce::String (GLIMMERBOX_PLUGIN_BINARY);
        return {};
    }

    return format.createInstanceFromDescription (*found.getFirst(), 44100.0, 512, error);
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

void HostCallbackLog::add (HostCallback callback)
{
    const std::lock_guard<std::mutex> guard (lock);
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
EditorWindow::EditorWindow (juce::AudioPluginInstance& instance, X11Screen& s) : screen (s)
{
    editor = instance.createEditorIfNeeded();
    if (editor == nullptr)
        return;

    window = std::make_unique<juce::DocumentWindow> ("Glimmerbox", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (true);
    window->setResizable (false, false);
    window->setContentOwned (editor, true);
    window->setTopLeftPosition (screenX, screenY);
    window->setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // Deleting the window deletes the hosting editor, which closes the plug-in's editor.
    window.reset();
}

bool EditorWindow::waitUntilOpen (int timeoutMilliseconds)
{
    return window != nullptr && pumpUntil ([this] { return pluginArea().width > 0; }, timeoutMilliseconds);
}

ScreenArea EditorWindow::pluginArea()
{
    if (editor == nullptr || editor->getPeer() == nullptr)
        return {};

    // The hosting editor hands its top-level X window to the plug-in, which puts its own window
    // inside as the first child.
    const auto hostWindow = reinterpret_cast<unsigned long> (editor->getPeer()->getNativeHandle());
    return screen.windowArea (screen.firstChildWindow (hostWindow));
}

juce::Image EditorWindow::capture()
{
    const auto area = pluginArea();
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

// The CLAP plug-in's window: the editor in a window of the host's (X11, embedded). While it exists
// the host's main thread is the framework's message thread, run from the host's timer and from
// its watch of the X connection, as the LV2 window is run from the host's idle calls.
//
// Nothing here connects to an X server before the window opens (LazyXWindowSystem.h says why).

#include "LazyXWindowSystem.h"

#include "ClapWindow.h"

#include "ClapPlugin.h"
#include "FrameworkCompat.h"

#include <cstring>

namespace glimmerbox::clap
{
namespace
{
// About sixty times a second: drags and meters stay smooth; every host accepts periods this long.
constexpr uint32_t timerPeriodMs = 16;
} // namespace

struct Window::EventLoop
{
    juce::SharedResourcePointer<framework::HostDrivenEventLoop> loop;
};

bool Window::isSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool Window::canRun (const Plugin& plugin)
{
    const auto* timers = plugin.hostExtensions().timers;
    return timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr;
}

std::unique_ptr<Window> Window::create (Plugin& plugin)
{
    // One window per instance: a second would share the first one's editor.
    if (plugin.getProcessor().getActiveEditor() != nullptr)
        return nullptr;

    // This thread becomes the framework's message thread before any component exists.
    std::unique_ptr<Window> window (new Window (plugin));
    if (window->editor == nullptr)
        return nullptr;

    const auto& timers = *plugin.hostExtensions().timers;
    if (! timers.register_timer (&plugin.getHost(), timerPeriodMs, &window->timerId))
        window->timerId = CLAP_INVALID_ID;
    return window;
}

void Window::destroy (std::unique_ptr<Window>& window)
{
    if (window == nullptr)
        return;
    const juce::SharedResourcePointer<framework::HostDrivenEventLoop> keepLoop;
    window.reset();
}

Window::Window (Plugin& pluginIn) : plugin (pluginIn), eventLoop (std::make_unique<EventLoop>())
{
    editor.reset (FrameworkCompat::createEditorAndMakeActive (plugin.getProcessor()));
    if (editor == nullptr)
        return;

    setOpaque (true);
    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (*editor);
}

Window::~Window()
{
    const auto& host = plugin.getHost();
    const auto& extensions = plugin.hostExtensions();
    if (timerId != CLAP_INVALID_ID)
        extensions.timers->unregister_timer (&host, timerId);
    if (displayFd >= 0 && extensions.fds != nullptr && extensions.fds->unregister_fd != nullptr)
        extensions.fds->unregister_fd (&host, displayFd);

    if (editor != nullptr)
    {
        plugin.getProcessor().editorBeingDeleted (editor.get());
        editor.reset();
    }
    removeFromDesktop();
}

bool Window::embedIn (clap_xwnd parent)
{
    if (parent == 0 || isOnDesktop())
        return false;

    addToDesktop (0, reinterpret_cast<void*> (parent));
    watchDisplay();
    return isOnDesktop();
}

// The host watches the X connection too, so that a click or an exposure is handled at once, not at
// the next tick of the timer.
void Window::watchDisplay()
{
    const auto* fds = plugin.hostExtensions().fds;
    if (displayFd >= 0 || fds == nullptr || fds->register_fd == nullptr)
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    const int fd = ConnectionNumber (display);
    if (fds->register_fd (&plugin.getHost(), fd, CLAP_POSIX_FD_READ))
        displayFd = fd;
}

bool Window::sizeOnScreen (uint32_t& width, uint32_t& height) const
{
    width = static_cast<uint32_t> (getWidth());
    height = static_cast<uint32_t> (getHeight());
    return true;
}

// The window has one size: a host may only confirm it.
bool Window::acceptsSize (uint32_t width, uint32_t height) const
{
    return width == static_cast<uint32_t> (getWidth()) && height == static_cast<uint32_t> (getHeight());
}

void Window::serviceEvents() { eventLoop->loop->processPendingEvents(); }
} // namespace glimmerbox::clap

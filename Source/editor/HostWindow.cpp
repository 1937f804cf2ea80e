// The framework's X11 declarations (its display connection and Xlib entry points); ignored on
// other systems.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostWindow.h"

#if JUCE_LINUX || JUCE_BSD

namespace HostWindow
{
namespace
{
::Window nativeWindow (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? reinterpret_cast<::Window> (peer->getNativeHandle()) : 0;
}

::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }

// The windows asked about here belong to the host and the window manager, which may destroy them
// at any moment, so a request can fail with BadWindow. Such an error must not reach the error
// handler in place: it is the host's (GTK 2 hosts abort on any error they did not expect), or
// Xlib's default one, which ends the process. While one of these is alive, errors on the
// plug-in's display are dropped (the request reports its failure by its result) and errors on
// any other display still go to the handler that was in place. Message thread only.
class IgnoredXErrors
{
public:
    explicit IgnoredXErrors (::Display* d) : trappedDisplay (d)
    {
        auto* x = juce::X11Symbols::getInstance();
        x->xSync (d, False); // earlier requests' errors still go to the handler in place
        previous() = x->xSetErrorHandler (&IgnoredXErrors::handle);
        current() = d;
    }

    ~IgnoredXErrors()
    {
        auto* x = juce::X11Symbols::getInstance();
        x->xSync (trappedDisplay, False); // this scope's errors arrive while ours is in place
        x->xSetErrorHandler (previous());
        current() = nullptr;
        previous() = nullptr;
    }

    IgnoredXErrors (const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator= (const IgnoredXErrors&) = delete;

private:
    static int handle (::Display* d, XErrorEvent* error)
    {
        if (d == current())
            return 0;
        return previous() != nullptr ? previous() (d, error) : 0;
    }

    static XErrorHandler& previous()
    {
        static XErrorHandler handler = nullptr;
        return handler;
    }

    static ::Display*& current()
    {
        static ::Display* trapped = nullptr;
        return trapped;
    }

    ::Display* trappedDisplay;
};

bool hasWindowManagerState (::Display* d, ::Window window)
{
    const auto state = juce::XWindowSystem::getInstance()->getAtoms().state;
    if (state == None) // no window manager has ever run on this display
        return false;

    const juce::XWindowSystemUtilities::GetXProperty property (d, window, state, 0, 1, false, state);
    return property.success && property.actualType == state;
}

// The window the window manager knows as the application's top-level window holding `window`:
// the outermost ancestor with a WM_STATE, or the child of the root if no window manager runs.
::Window topLevelWindowHolding (::Display* d, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    ::Window found = 0;

    for (int depth = 0; window != 0 && depth < 32; ++depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        if (x->xQueryTree (d, window, &root, &parent, &children, &numChildren) == 0)
            return found;
        if (children != nullptr)
            x->xFree (children);

        if (hasWindowManagerState (d, window) || (parent == root && found == 0))
            found = window;
        if (parent == root)
            break;
        window = parent;
    }

    return found;
}
} // namespace

bool isHiddenByHost (const juce::Component& component)
{
    const auto window = nativeWindow (component);
    auto* d = display();
    if (window == 0 || d == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const IgnoredXErrors windowMayBeGone (d);
    XWindowAttributes attributes{};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (d, window, &attributes) == 0)
        return false;

    // IsUnviewable: mapped itself, but an ancestor is not.
    return attributes.map_state == IsUnviewable;
}

void keepAbove (const juce::Component& dialog, const juce::Component& owner)
{
    const auto dialogWindow = nativeWindow (dialog);
    const auto ownerWindow = nativeWindow (owner);
    auto* d = display();
    if (dialogWindow == 0 || ownerWindow == 0 || d == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const IgnoredXErrors windowsMayBeGone (d);
    const auto topLevel = topLevelWindowHolding (d, ownerWindow);
    if (topLevel == 0 || topLevel == dialogWindow)
        return;

    auto* x = juce::X11Symbols::getInstance();
    x->xChangeProperty (d, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&topLevel), 1);
    x->xFlush (d);
}
} // namespace HostWindow

#else

namespace HostWindow
{
bool isHiddenByHost (const juce::Component&) { return false; }
void keepAbove (const juce::Component&, const juce::Component&) {}
} // namespace HostWindow

#endif

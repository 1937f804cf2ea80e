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

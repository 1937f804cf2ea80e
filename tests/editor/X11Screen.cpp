/*
 * Gives the test its own Xlib connection to read window trees, window geometry and screen pixels,
 * and to send real pointer input through XTEST. A process-wide error handler counts X protocol
 * errors in atomics and records the resource ids of the first 64. prepareProcess must run before
 * any display opens, and reinstallErrorHandler restores the handler after another library replaces
 * it. Every member first checks for a display that failed to open or lacks XTEST, and returns
 * empty, zero or nothing in that case. Many calls end with XSync, so the server has handled their
 * requests, and reported any errors, before the call returns.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace glimmerbox_editor_test
{
namespace
{
// Counts every error, including those beyond the recorded slots.
std::atomic<int> xErrors{ 0 };
constexpr int maxRecordedErrors = 64;
// Slot i holds the resource named by the error that took index i from xErrors.
std::atomic<unsigned long> erroneousResources[maxRecordedErrors];

int reportError (Display* display, XErrorEvent* event)
{
    // Zero-initialised so the text stays terminated even if XGetErrorText writes nothing.
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d, resource 0x%lx)\n", text, event->request_code, event->resourceid);
    // The post-increment gives each report its own slot; from the 65th error on, errors are only
    // counted.
    if (const int index = xErrors++; index < maxRecordedErrors)
        erroneousResources[index] = event->resourceid;
    // Returning, rather than exiting as Xlib's default handler does, keeps the process running
    // after an error.
    return 0;
}

bool isViewable (Display* display, Window window)
{
    XWindowAttributes attributes{};
    // A window whose attributes cannot be read counts as not viewable.
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    std::vector<Window> found;
    // If the query fails, found stays empty, so callers treat the window as having no children.
    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) != 0)
        found.assign (children, children + numChildren);
    // The list is allocated by Xlib and is freed only after it has been copied.
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

void X11Screen::prepareProcess()
{
    // XInitThreads only takes effect if it comes before every other Xlib call, hence this order.
    XInitThreads();
    XSetErrorHandler (reportError);
}

int X11Screen::errorCount() { return xErrors.load(); }

std::vector<unsigned long> X11Screen::errorResources()
{
    std::vector<unsigned long> resources;
    // Reads no more than the recorded slots, even when more errors were counted.
    for (int i = 0; i < std::min (xErrors.load(), maxRecordedErrors); ++i)
        resources.push_back (erroneousResources[i].load());
    return resources;
}

void X11Screen::reinstallErrorHandler() { XSetErrorHandler (reportError); }

struct X11Screen::Impl
{
    Display* display = nullptr;
};

X11Screen::X11Screen() : impl (std::make_unique<Impl>())
{
    // A null name opens the display named by $DISPLAY.
    impl->display = XOpenDisplay (nullptr);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTEST the pointer methods cannot work, so the connection is closed and isOpen
    // reports false.
    if (impl->display != nullptr && ! XTestQueryExtension (impl->display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (impl->display);
        impl->display = nullptr;
    }
}

X11Screen::~X11Screen()
{
    if (impl->display != nullptr)
        XCloseDisplay (impl->display);
}

bool X11Screen::isOpen() const noexcept { return impl->display != nullptr; }

bool X11Screen::waitForWindowManager (int timeoutMs)
{
    if (impl->display == nullptr)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // With only_if_exists set to True, XInternAtom returns 0 until some client has created
        // WM_STATE; it is polled every 20 ms.
        if (XInternAtom (impl->display, "WM_STATE", True) != 0)
            return true;
        // The deadline is checked after the probe, so even a timeout of 0 gets one check.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

unsigned long X11Screen::firstWindowOfAnotherClient (unsigned long window)
{
    if (impl->display == nullptr || window == 0)
        return 0;

    const auto client = clientOf (window);
    std::vector<Window> pending{ static_cast<Window> (window) };
    // pending is a queue read at index next, which makes the walk breadth first. Children of the
    // same client are queued so the search goes deeper, and at most 256 windows are expanded.
    for (size_t next = 0; next < pending.size() && next < 256; ++next)
    {
        for (const auto child : childrenOf (impl->display, pending[next]))
        {
            // A child with different client bits is returned at once, before any deeper window is
            // looked at.
            if (clientOf (child) != client)
                return child;
            pending.push_back (child);
        }
    }
    return 0;
}

std::vector<unsigned long> X11Screen::viewableTopLevels()
{
    std::vector<unsigned long> found;
    if (impl->display == nullptr)
        return found;

    // Only direct children of the root are listed, not windows nested in the frames.
    for (const auto child : childrenOf (impl->display, DefaultRootWindow (impl->display)))
        if (isViewable (impl->display, child))
            found.push_back (child);
    return found;
}

ScreenArea X11Screen::windowArea (unsigned long window)
{
    if (impl->display == nullptr || window == 0)
        return {};

    XWindowAttributes attributes{};
    // A window that cannot be read or is not mapped gives an area of size zero.
    if (XGetWindowAttributes (impl->display, static_cast<Window> (window), &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's origin into root coordinates gives its position on the screen,
    // including any offset from an enclosing frame.
    XTranslateCoordinates (impl->display, static_cast<Window> (window), DefaultRootWindow (impl->display), 0, 0, &x, &y,
                           &child);
    return { x, y, attributes.width, attributes.height };
}

void X11Screen::watchTopLevels()
{
    if (impl->display == nullptr)
        return;
    // SubstructureNotifyMask on the root reports creation, configuration, reparenting and mapping
    // of the root's direct children.
    XSelectInput (impl->display, DefaultRootWindow (impl->display), SubstructureNotifyMask);
    // The sync makes sure the selection is in force when this returns, so later changes are
    // recorded.
    XSync (impl->display, False);
}

std::vector<X11Screen::TopLevelEvent> X11Screen::takeTopLevelEvents()
{
    std::vector<TopLevelEvent> events;
    if (impl->display == nullptr)
        return events;

    // Syncing first pulls in the events caused by requests already handled before the queue is
    // drained.
    XSync (impl->display, False);
    // The loop ends once no event is waiting; it never blocks for new ones.
    while (XPending (impl->display) > 0)
    {
        XEvent event{};
        XNextEvent (impl->display, &event);
        switch (event.type)
        {
            case CreateNotify:
                events.push_back ({ TopLevelEvent::created, event.xcreatewindow.window, event.xcreatewindow.width,
                                    event.xcreatewindow.height, 0 });
                break;
            case ConfigureNotify:
                events.push_back ({ TopLevelEvent::configured, event.xconfigure.window, event.xconfigure.width,
                                    event.xconfigure.height, 0 });
                break;
            case ReparentNotify:
                events.push_back ({ TopLevelEvent::reparented, event.xreparent.window, 0, 0, event.xreparent.parent });
                break;
            case MapNotify:
                events.push_back ({ TopLevelEvent::mapped, event.xmap.window, 0, 0, 0 });
                break;
            // Other events, such as unmapping or destruction, are dropped.
            default:
                break;
        }
    }
    return events;
}

std::vector<std::uint32_t> X11Screen::capture (ScreenArea area)
{
    if (impl->display == nullptr || area.width <= 0 || area.height <= 0)
        return {};

    auto* screen = DefaultScreenOfDisplay (impl->display);
    // An area that reaches past any edge of the screen returns empty instead of being requested
    // from the server.
    if (area.x < 0 || area.y < 0 || area.x + area.width > WidthOfScreen (screen) ||
        area.y + area.height > HeightOfScreen (screen))
        return {};

    // Waits until the server has handled earlier requests on this connection before the pixels are
    // read.
    XSync (impl->display, False);
    XImage* image =
        XGetImage (impl->display, DefaultRootWindow (impl->display), area.x, area.y,
                   static_cast<unsigned int> (area.width), static_cast<unsigned int> (area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // A 24-bit TrueColor screen: red, green and blue masks 0xff0000, 0xff00, 0xff.
    std::vector<std::uint32_t> pixels (static_cast<size_t> (area.width) * static_cast<size_t> (area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // Shifts the mask and the value right until the mask's lowest bit is set, then keeps 8
            // bits. For example, pixel 0x12ab34 with mask 0xff00 gives 0xab00, which becomes 0xab
            // after 8 shifts.
            const auto channel = [pixel] (unsigned long mask)
            {
                unsigned long value = pixel & mask;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    value >>= 1;
                }
                return static_cast<std::uint32_t> (value & 0xff);
            };
            // Stored row by row with a stride of area.width, as 0xRRGGBB.
            pixels[static_cast<size_t> (y) * static_cast<size_t> (area.width) + static_cast<size_t> (x)] =
                (channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) | channel (image->blue_mask);
        }

    // The XImage belongs to this caller and is released here.
    XDestroyImage (image);
    return pixels;
}

ScreenArea X11Screen::parentArea (unsigned long window)
{
    if (impl->display == nullptr || window == 0)
        return {};

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (impl->display, static_cast<Window> (window), &root, &parent, &children, &numChildren) == 0)
        return {};
    // Only the parent is needed; the child list is freed at once.
    if (children != nullptr)
        XFree (children);
    // A top-level window, whose parent is the root, gives an empty area. Otherwise the parent's
    // area is returned, which is empty if the parent is not mapped.
    return parent == root ? ScreenArea{} : windowArea (parent);
}

void X11Screen::announceSize (unsigned long window, int width, int height)
{
    // A height below 2 is refused because the first resize uses height - 1, and X sizes must be at
    // least 1.
    if (impl->display == nullptr || window == 0 || width < 1 || height < 2)
        return;

    // Resizing to one row less and then back is always a real change, so a configure event is sent
    // even if the window already has the size.
    XResizeWindow (impl->display, static_cast<Window> (window), static_cast<unsigned int> (width),
                   static_cast<unsigned int> (height - 1));
    XResizeWindow (impl->display, static_cast<Window> (window), static_cast<unsigned int> (width),
                   static_cast<unsigned int> (height));
    XSync (impl->display, False);
}

void X11Screen::movePointer (int screenX, int screenY)
{
    if (impl->display == nullptr)
        return;

    // The X server reports each XTEST motion on its XTEST slave pointer with the position of the
    // motion before it (Xvfb 21.1.25 on Debian testing, seen with xinput test-xi2); only the master
    // pointer's event, and the core event made from it, carry the new one. JUCE 9 reads the pointer
    // through XInput 2 from the slave devices (JUCE 7 and 8 read core events), so it saw every
    // position one move late and never the last one before a button event. A second motion to the
    // same place makes the slave report where the pointer is; for the master, nothing moves.
    XTestFakeMotionEvent (impl->display, -1, screenX, screenY, CurrentTime);
    XTestFakeMotionEvent (impl->display, -1, screenX, screenY, CurrentTime);
    // Returns only after the server has handled both motions, so the pointer is in place before
    // any following button event.
    XSync (impl->display, False);
}

void X11Screen::pressButton (bool down)
{
    if (impl->display == nullptr)
        return;

    // Button1 with down pressed or released; CurrentTime applies it without delay.
    XTestFakeButtonEvent (impl->display, Button1, down ? True : False, CurrentTime);
    XSync (impl->display, False);
}
} // namespace glimmerbox_editor_test

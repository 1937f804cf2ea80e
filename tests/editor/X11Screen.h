#pragma once

// The test's own connection to the X server: reads what the screen shows and sends real pointer
// input through the XTEST extension. Kept free of JUCE and X11 headers so that neither leaks
// its macros into the other.

#include <cstdint>
#include <memory>
#include <vector>

namespace glimmerbox_editor_test
{
struct ScreenArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

class X11Screen
{
public:
    // Makes Xlib safe for the host's and the plug-in's threads and replaces Xlib's default error
    // handler (which ends the process) by one that reports and counts errors, as a JUCE
    // application does. Call first thing in main(), before any X connection is opened.
    static void prepareProcess();

    // X protocol errors reported to this process since prepareProcess().
    static int errorCount();

    // The resources that X errors named, in order (the first 64). A plug-in's framework installs
    // its own handler when it opens its display: call reinstallErrorHandler() after the plug-in
    // has opened its window to keep counting.
    static std::vector<unsigned long> errorResources();
    static void reinstallErrorHandler();

    // The X client that created a resource (its id with the per-client bits cleared).
    static unsigned long clientOf (unsigned long resource) noexcept { return resource & ~0x1fffffUL; }

    // Opens the display named by $DISPLAY; isOpen() tells whether that worked.
    X11Screen();
    ~X11Screen();

    bool isOpen() const noexcept;

    // True once a window manager runs (it has created WM_STATE), waiting up to timeoutMs.
    bool waitForWindowManager (int timeoutMs);

    // The first window inside `window` (breadth first) that another X client created, as a plug-in
    // creates its own window somewhere inside what the host gives it; 0 if there is none.
    unsigned long firstWindowOfAnotherClient (unsigned long window);

    // The viewable children of the root window (the window manager's frames).
    std::vector<unsigned long> viewableTopLevels();

    // Where a window is on the screen and how big it is; empty if it is not mapped.
    ScreenArea windowArea (unsigned long window);

    // Where the window that holds a window is and how big it is; empty for a top-level window or
    // one whose parent is not mapped.
    ScreenArea parentArea (unsigned long window);

    // What happens to the root window's children: created, given a size, reparented (into a window
    // manager's frame, which a window manager does when the window is first shown) or mapped.
    struct TopLevelEvent
    {
        enum Kind
        {
            created,
            configured,
            reparented,
            mapped
        } kind;
        unsigned long window = 0;
        int width = 0, height = 0;   // created, configured
        unsigned long newParent = 0; // reparented
    };

    // Starts recording the events above; takeTopLevelEvents() returns and forgets those so far.
    void watchTopLevels();
    std::vector<TopLevelEvent> takeTopLevelEvents();

    // Gives a window the size, by way of one pixel less, so that everyone watching it hears of the
    // size even if the window has it already.
    void announceSize (unsigned long window, int width, int height);

    // The screen's pixels in an area, 0xRRGGBB row by row; empty if the area is off screen.
    std::vector<std::uint32_t> capture (ScreenArea area);

    // Real pointer input at screen coordinates, flushed to the server before returning.
    void movePointer (int screenX, int screenY);
    void pressButton (bool down);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace glimmerbox_editor_test

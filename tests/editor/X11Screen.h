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

    // Opens the display named by $DISPLAY; isOpen() tells whether that worked.
    X11Screen();
    ~X11Screen();

    bool isOpen() const noexcept;

    // True once a window manager runs (it has created WM_STATE), waiting up to timeoutMs.
    bool waitForWindowManager (int timeoutMs);

    // The first child of a window, as a VST2 host finds the editor the plug-in put into it; 0 if
    // there is none.
    unsigned long firstChildWindow (unsigned long window);

    // Where a window is on the screen and how big it is; empty if it is not mapped.
    ScreenArea windowArea (unsigned long window);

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

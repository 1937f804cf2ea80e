#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the window system knows about the window that holds the editor and the framework does not
// track: a host may hide (unmap) its own window around the plug-in's without telling the plug-in,
// and the plug-in's own windows then have to follow it by themselves.
namespace HostWindow
{
// True while a window that contains the component's native window is hidden although the
// component's own window is still mapped: the host has hidden or minimised its window.
bool isHiddenByHost (const juce::Component&);

// Asks the window manager to keep `dialog` (a desktop window) above the top-level window that
// holds `owner`, and to treat it as belonging to it. Call before the dialog is first shown.
void keepAbove (const juce::Component& dialog, const juce::Component& owner);
} // namespace HostWindow

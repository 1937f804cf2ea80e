// What the editor asks the window system about the windows that hold it, while the host destroys
// them: a failed request stays inside the plug-in, and the host's own X error handler (a GTK 2 host
// aborts on an error it did not expect) sees none of it. Run under tests/editor/run-under-xvfb.sh.

// Before Xlib, whose macros (None, Bool) would rename gtest's own types.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "formats/FrameworkCompat.h"
#include "editor/HostWindow.h"
#include "MessagePump.h"

#include <X11/Xlib.h>

namespace
{
using UpdateTests::pumpMessages;

int errorsSeenByTheHost = 0;

int hostErrorHandler (::Display*, XErrorEvent*)
{
    ++errorsSeenByTheHost;
    return 0;
}

TEST (HostWindowGone, TheHostsErrorHandlerSeesNothingOfTheEditorsQuestions)
{
    // The host's handler stays for the whole run: the framework's own requests on the destroyed
    // window when the components go are not the editor's, and would end the test process otherwise.
    XSetErrorHandler (hostErrorHandler);

    const juce::ScopedJuceInitialiser_GUI framework;
    ::Display* host = XOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr) << "needs an X display: run through run-under-xvfb.sh";
    const ::Window hostWindow = XCreateSimpleWindow (host, DefaultRootWindow (host), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow (host, hostWindow);
    XSync (host, False);

    juce::Component editor;
    editor.setSize (200, 100);
    editor.addToDesktop (0, reinterpret_cast<void*> (hostWindow));
    editor.setVisible (true);
    juce::Component dialog;
    dialog.setSize (120, 60);
    dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    pumpMessages (300);
    auto* pluginDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (pluginDisplay, nullptr);

    EXPECT_FALSE (HostWindow::isHiddenByHost (editor)) << "the host's window is on the screen";
    HostWindow::keepAbove (dialog, editor);
    XSync (pluginDisplay, False);
    EXPECT_EQ (errorsSeenByTheHost, 0) << "errors while every window was there";

    // The host destroys its window, and with it the editor's window inside it, before it closes the
    // editor; the editor still asks about it (an open dialog follows the host's window).
    XDestroyWindow (host, hostWindow);
    XSync (host, False);
    XSync (pluginDisplay, False);
    errorsSeenByTheHost = 0;

    EXPECT_FALSE (HostWindow::isHiddenByHost (editor));
    HostWindow::keepAbove (dialog, editor);
    XSync (pluginDisplay, False);

    EXPECT_EQ (errorsSeenByTheHost, 0) << "the editor's requests about destroyed windows reached the host's handler";
    EXPECT_EQ (XSetErrorHandler (hostErrorHandler), &hostErrorHandler) << "the host's handler was not put back";

    editor.removeFromDesktop();
    dialog.removeFromDesktop();
    XCloseDisplay (host);
}
} // namespace

// The plug-in window under a host that drives the built binary through the raw VST2 editor calls,
// with a plain Xlib window of its own as the parent and real input through XTEST, as Linux hosts
// do. A host closes the window and deletes the instance whenever the user closes a project or
// removes the plug-in, also while the about window or the update prompt is open: the plug-in must
// then neither crash nor hang nor cause X errors, and must leave no window behind. And a host that
// asks for the editor's size before it opens the window must cause one update request per window.
//
// Every scenario runs in a child process with a deadline, so that a crash or a hang fails the test
// instead of taking the test program (or CI) with it. The update site is an HTTPS server on the
// build's fixed update host, which run-with-update-site.sh points at this machine.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}
#pragma GCC diagnostic pop

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int editorWidth = 800, editorHeight = 420;
// The logo (Resources/logo.png, 253 x 54 at 539, 12), the enable face (54 x 54 at 22, 11) and a
// red point of the update badge (24 x 24 at 770, 6, white mark in the middle), in editor
// coordinates.
constexpr int logoCentreX = 539 + 253 / 2, logoCentreY = 12 + 54 / 2;
constexpr int enableCentreX = 22 + 27, enableCentreY = 11 + 27;
constexpr int badgeRedX = 770 + 5, badgeRedY = 6 + 12;

constexpr int scenarioTimeoutMs = 60000;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

//==============================================================================
// What a scenario reports from its child process: progress lines, and failures marked "FAIL".
class Report
{
public:
    explicit Report (int fd) : pipe (fd) {}

    void step (const std::string& text) { write ("  " + text); }
    void fail (const std::string& text)
    {
        ++failures;
        write ("FAIL: " + text);
    }
    bool check (bool condition, const std::string& text)
    {
        if (! condition)
            fail (text);
        return condition;
    }
    int failureCount() const noexcept { return failures; }

private:
    void write (const std::string& line)
    {
        const auto text = line + "\n";
        for (size_t done = 0; done < text.size();)
        {
            const auto n = ::write (pipe, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t> (n);
        }
    }

    int pipe;
    int failures = 0;
};

// A crash in the child writes where it happened into the report before the child dies.
int crashReportFd = -1;

void reportCrash (int signalNumber)
{
    void* frames[64];
    const int count = ::backtrace (frames, 64);
    const char heading[] = "crashed here:\n";
    [[maybe_unused]] const auto written = ::write (crashReportFd, heading, sizeof (heading) - 1);
    ::backtrace_symbols_fd (frames, count, crashReportFd);
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

struct Outcome
{
    bool finished = false; // false: killed at the deadline
    int exitCode = -1;
    int signal = 0;
    std::string output;
};

// Runs `scenario` in a child process; kills it if it has not ended within `timeoutMs`.
Outcome runInChild (const std::function<void (Report&)>& scenario, int timeoutMs = scenarioTimeoutMs)
{
    Outcome outcome;
    int fds[2];
    if (::pipe (fds) != 0)
    {
        outcome.output = "pipe() failed";
        return outcome;
    }

    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (fds[0]);
        crashReportFd = fds[1];
        for (const int signalNumber : { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL })
            ::signal (signalNumber, reportCrash);
        Report report (fds[1]);
        scenario (report);
        std::fflush (nullptr);
        ::_exit (report.failureCount() == 0 ? 0 : 1);
    }
    ::close (fds[1]);

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    for (bool open = true; open;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{ fds[0], POLLIN, 0 };
        if (::poll (&p, 1, static_cast<int> (std::min<long long> (left, 200))) > 0)
        {
            char buffer[4096];
            const auto n = ::read (fds[0], buffer, sizeof (buffer));
            if (n > 0)
                outcome.output.append (buffer, static_cast<size_t> (n));
            else
                open = false;
        }
    }
    ::close (fds[0]);

    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid (child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        sleepMs (20);

    if (ended == child)
    {
        outcome.finished = true;
        if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);
        if (WIFSIGNALED (status))
            outcome.signal = WTERMSIG (status);
    }
    else
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    return outcome;
}

// Fails the calling test unless the child ended by itself with no failure.
void expectCleanRun (const Outcome& outcome)
{
    ASSERT_TRUE (outcome.finished) << "the host hung: killed after " << scenarioTimeoutMs / 1000 << " s\n"
                                   << outcome.output;
    ASSERT_EQ (outcome.signal, 0) << "the host died with signal " << outcome.signal << " ("
                                  << strsignal (outcome.signal) << ")\n"
                                  << outcome.output;
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
}

//==============================================================================
// X errors of the plug-in's connection, recorded instead of ending the process. The plug-in's
// framework installs its own handler when it opens its display, so the host installs this one
// again after each editor call. The host's own connection is left out: its queries of windows that
// the window manager destroys at the same moment fail harmlessly.
struct XErrorRecord
{
    unsigned long resource;
    int request;
    int code;
};

constexpr int maxXErrors = 64;
XErrorRecord xErrorLog[maxXErrors];
std::atomic<int> xErrorCount{ 0 };
Display* hostDisplay = nullptr;

// A resource id carries its X client's number above the server's per-client id bits.
constexpr unsigned long clientOf (unsigned long resource) { return resource & ~0x1fffffUL; }

int recordXError (Display* display, XErrorEvent* event)
{
    if (display == hostDisplay)
        return 0;

    const int index = xErrorCount++;
    if (index < maxXErrors)
        xErrorLog[index] = { event->resourceid, event->request_code, event->error_code };
    return 0;
}

void installXErrorHandler() { XSetErrorHandler (recordXError); }

//==============================================================================
Vst2::VstIntPtr hostCallback (Vst2::AEffect*, int opcode, int, Vst2::VstIntPtr, void*, float)
{
    return opcode == Vst2::audioMasterVersion ? 2400 : 0;
}

// A VST2 host with a plain X window for the plug-in's editor.
class RawHost
{
public:
    explicit RawHost (Report& r) : report (r)
    {
        XInitThreads();
        display = XOpenDisplay (nullptr);
        if (! report.check (display != nullptr, "cannot open the X display: run through run-under-xvfb.sh"))
            return;
        hostDisplay = display;
        installXErrorHandler();
        root = DefaultRootWindow (display);
        windowsBefore = viewableTopLevels();
    }

    ~RawHost()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool loadPlugin()
    {
        library = dlopen (GLIMMERBOX_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            report.fail (std::string ("dlopen: ") + dlerror());
            return false;
        }

        using EntryPoint = Vst2::AEffect* (*)(Vst2::audioMasterCallback);
        EntryPoint entry = nullptr;
        void* symbol = dlsym (library, "VSTPluginMain");
        std::memcpy (&entry, &symbol, sizeof (entry));
        effect = entry != nullptr ? entry (&hostCallback) : nullptr;
        if (! report.check (effect != nullptr, "no effect from VSTPluginMain"))
            return false;

        dispatch (Vst2::effOpen);
        return true;
    }

    Vst2::VstIntPtr dispatch (int opcode, int index = 0, Vst2::VstIntPtr value = 0, void* ptr = nullptr)
    {
        const auto result = effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
        installXErrorHandler();
        return result;
    }

    float parameter (int index) const { return effect->getParameter (effect, index); }

    // The host's window, shown, then the editor inside it: size first, then open, as most hosts do.
    bool openEditor()
    {
        if (window == 0)
        {
            window = XCreateSimpleWindow (display, root, 100, 80, editorWidth, editorHeight, 0, BlackPixel (display, 0),
                                          BlackPixel (display, 0));
            XStoreName (display, window, "Raw VST2 host");
            XMapWindow (display, window);
            XSync (display, False);
            if (! report.check (waitFor ([&] { return mapState (window) == IsViewable; }, 5000),
                                "the host's window never appeared"))
                return false;
        }

        Vst2::ERect* rect = nullptr;
        dispatch (Vst2::effEditGetRect, 0, 0, &rect);
        if (! report.check (rect != nullptr && rect->right - rect->left == editorWidth &&
                                rect->bottom - rect->top == editorHeight,
                            "effEditGetRect did not give 800 x 420"))
            return false;

        dispatch (Vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (window));
        editorOpen = true;
        if (! report.check (idleUntil ([&] { return pluginWindow() != 0; }, 5000),
                            "the plug-in's window never appeared inside the host's"))
            return false;

        pluginClient = clientOf (pluginWindow());
        hostClient = clientOf (window);
        return true;
    }

    // The plug-in's X errors about its own windows or the host's. The framework also asks about
    // the window manager's frames around the host's window, which the window manager may destroy
    // at any moment: those errors are harmless and left out.
    std::vector<std::string> xErrorsAboutOwnWindows()
    {
        std::vector<std::string> found;
        const int count = std::min (xErrorCount.load(), maxXErrors);
        for (int i = 0; i < count; ++i)
        {
            const auto& e = xErrorLog[i];
            if (clientOf (e.resource) != pluginClient && clientOf (e.resource) != hostClient)
                continue;

            char text[160] = {};
            XGetErrorText (display, e.code, text, sizeof (text));
            char line[256] = {};
            std::snprintf (line, sizeof (line), "%s (request %d, resource 0x%lx)", text, e.request, e.resource);
            found.push_back (line);
        }
        return found;
    }

    void closeEditor()
    {
        dispatch (Vst2::effEditClose);
        editorOpen = false;
    }

    void destroyWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
        window = 0;
    }

    void hideWindow()
    {
        XUnmapWindow (display, window);
        XSync (display, False);
    }

    void showWindow()
    {
        XMapWindow (display, window);
        XSync (display, False);
    }

    // Moves the pointer into the middle of a window (the window manager gives it the keyboard).
    void pointAt (Window target)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes (display, target, &attributes);
        int screenX = 0, screenY = 0;
        Window child = 0;
        XTranslateCoordinates (display, target, root, attributes.width / 2, attributes.height / 2, &screenX, &screenY,
                               &child);
        XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
        XSync (display, False);
        idle (200);
    }

    void deleteInstance()
    {
        dispatch (Vst2::effClose);
        effect = nullptr;
        editorOpen = false;
    }

    // The host's idle loop: editor idle calls while the editor is open, and the host's own events.
    void idle (int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (ms);
        do
        {
            if (editorOpen && effect != nullptr)
                dispatch (Vst2::effEditIdle);
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
            }
            sleepMs (10);
        } while (Clock::now() < end);
        XSync (display, False);
    }

    bool idleUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (Clock::now() > end)
                return condition();
            idle (10);
        }
        return true;
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (Clock::now() > end)
                return condition();
            sleepMs (10);
        }
        return true;
    }

    // The plug-in's window inside the host's, once it is on screen.
    Window pluginWindow()
    {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (window != 0 && XQueryTree (display, window, &rootReturn, &parent, &children, &count) != 0 && count > 0)
            found = mapState (children[0]) == IsViewable ? children[0] : 0;
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // Windows on the screen that were not there when the host started (the host's own excepted).
    std::vector<Window> newWindows()
    {
        std::vector<Window> found;
        for (auto w : viewableTopLevels())
            if (windowsBefore.count (w) == 0 && ! contains (w, window))
                found.push_back (w);
        return found;
    }

    // Real input at editor coordinates.
    void click (int x, int y)
    {
        int screenX = 0, screenY = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, root, x, y, &screenX, &screenY, &child);
        XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
        XSync (display, False);
        idle (60);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        idle (40);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
        idle (60);
    }

    void pressKey (KeySym key)
    {
        const auto code = XKeysymToKeycode (display, key);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XSync (display, False);
        idle (100);
    }

    // True if the editor shows the update badge.
    bool showsBadge()
    {
        auto* image = XGetImage (display, window, badgeRedX, badgeRedY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        const auto red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
        return red > 150 && green < 100 && blue < 100;
    }

    // The dialog on the screen: the one new window. (A window manager may give a window shown
    // again a new frame, so it is found anew each time.)
    Window dialogOnScreen()
    {
        const auto found = newWindows();
        return found.size() == 1 ? found.front() : 0;
    }

    // Clicks the logo and waits for the dialog it opens.
    bool clickLogoAndWaitForDialog()
    {
        click (logoCentreX, logoCentreY);
        return report.check (idleUntil ([&] { return dialogOnScreen() != 0; }, 5000),
                             "clicking the logo opened no window");
    }

    int mapState (Window w)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, w, &attributes) == 0)
            return IsUnmapped;
        return attributes.map_state;
    }

    Display* display = nullptr;

private:
    std::set<Window> viewableTopLevels()
    {
        std::set<Window> found;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0)
            for (unsigned int i = 0; i < count; ++i)
                if (mapState (children[i]) == IsViewable)
                    found.insert (children[i]);
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // True if `inner` is `outer` or lies inside it (a window manager's frame holds the host's window).
    bool contains (Window outer, Window inner)
    {
        for (int depth = 0; inner != 0 && depth < 16; ++depth)
        {
            if (inner == outer)
                return true;
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, inner, &rootReturn, &parent, &children, &count) == 0)
                return false;
            if (children != nullptr)
                XFree (children);
            if (parent == rootReturn)
                return false;
            inner = parent;
        }
        return false;
    }

    Report& report;
    Window root = 0;
    Window window = 0;
    unsigned long pluginClient = 0, hostClient = 0;
    std::set<Window> windowsBefore;
    void* library = nullptr;
    Vst2::AEffect* effect = nullptr;
    bool editorOpen = false;
};

//==============================================================================
// After the host has let go of the plug-in: no X error anywhere, and none of the plug-in's windows
// left on the screen.
void expectNothingLeft (RawHost& host, Report& report)
{
    host.idle (1000);
    const auto errors = host.xErrorsAboutOwnWindows();
    report.check (errors.empty(), std::to_string (errors.size()) +
                                      " X error(s), the first: " + (errors.empty() ? std::string() : errors.front()));
    const auto left = host.newWindows();
    report.check (left.empty(), std::to_string (left.size()) + " window(s) of the plug-in still on the screen");
}

enum class Dialog
{
    none,
    about,
    updatePrompt
};

enum class Close
{
    atOnce,          // effEditClose, the window destroyed, effClose: a project closed
    pauseThenDelete, // the same with a pause before effClose, without idle calls
    hideThenDelete   // the host only hides its window, then deletes the instance with the editor open
};

const char* describe (Close c)
{
    switch (c)
    {
        case Close::atOnce:
            return "close and delete at once";
        case Close::pauseThenDelete:
            return "close, pause, delete";
        case Close::hideThenDelete:
            return "hide, then delete with the editor open";
    }
    return "";
}

void closeWithDialogOpen (Dialog dialogKind, Close close, Report& report)
{
    RawHost host (report);
    if (host.display == nullptr || ! host.loadPlugin() || ! host.openEditor())
        return;
    host.idle (300);

    if (dialogKind == Dialog::updatePrompt)
        if (! report.check (host.idleUntil ([&] { return host.showsBadge(); }, 15000),
                            "the update badge never showed although the site answers 202"))
            return;

    if (dialogKind != Dialog::none)
    {
        report.step ("clicking the logo");
        if (! host.clickLogoAndWaitForDialog())
            return;

        // While the dialog is open the editor takes no clicks.
        host.click (enableCentreX, enableCentreY);
        host.idle (200);
        report.check (std::equal_to<>() (host.parameter (0), 1.0f),
                      "a click on the enable face went through while the dialog was open");
    }

    report.step (describe (close));
    switch (close)
    {
        case Close::atOnce:
            host.closeEditor();
            host.destroyWindow();
            host.deleteInstance();
            break;
        case Close::pauseThenDelete:
            host.closeEditor();
            host.destroyWindow();
            sleepMs (1500);
            host.deleteInstance();
            break;
        case Close::hideThenDelete:
            host.hideWindow();
            report.check (host.idleUntil ([&] { return host.dialogOnScreen() == 0; }, 3000),
                          "the dialog stayed on the screen when the host hid the plug-in's window");
            host.deleteInstance();
            host.destroyWindow();
            break;
    }

    report.step ("the instance is deleted");
    expectNothingLeft (host, report);
}

//==============================================================================
// The build's update site, on this machine (see run-with-update-site.sh).
class UpdateSite
{
public:
    explicit UpdateSite (int status)
    {
        const char* cert = std::getenv ("GLIMMERBOX_SITE_CERT");
        const char* key = std::getenv ("GLIMMERBOX_SITE_KEY");
        const char* port = std::getenv ("GLIMMERBOX_SITE_PORT");
        if (cert == nullptr || key == nullptr || port == nullptr)
            return;

        char pattern[] = "/tmp/glimmerbox-site-log.XXXXXX";
        const int fd = ::mkstemp (pattern);
        if (fd < 0)
            return;
        ::close (fd);
        ::unlink (pattern);
        logPath = pattern;

        const std::string script = std::string (GLIMMERBOX_EDITOR_TEST_SOURCE_DIR) + "/update_site.py";
        const std::string statusText = std::to_string (status);
        server = ::fork();
        if (server == 0)
        {
            ::execl ("/usr/bin/python3", "python3", script.c_str(), cert, key, port, statusText.c_str(),
                     logPath.c_str(), static_cast<char*> (nullptr));
            ::_exit (127);
        }

        for (int i = 0; i < 1000 && ! isRunning(); ++i)
            sleepMs (10);
    }

    ~UpdateSite()
    {
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
        }
        if (! logPath.empty())
            ::unlink (logPath.c_str());
    }

    bool isRunning() const
    {
        return server > 0 && ::waitpid (server, nullptr, WNOHANG) == 0 && ::access (logPath.c_str(), F_OK) == 0;
    }

    int requestCount() const
    {
        std::ifstream log (logPath);
        int lines = 0;
        for (std::string line; std::getline (log, line);)
            ++lines;
        return lines;
    }

private:
    pid_t server = -1;
    std::string logPath;
};

#define SKIP_WITHOUT_SITE()                                                                                            \
    if (const char* reason = std::getenv ("GLIMMERBOX_SITE_SKIP"))                                                     \
        GTEST_SKIP() << reason;                                                                                        \
    if (std::getenv ("GLIMMERBOX_SITE_CERT") == nullptr)                                                               \
    GTEST_SKIP() << "run through tests/editor/run-with-update-site.sh: the update host has to be this machine"

//==============================================================================
struct CloseCase
{
    const char* name;
    Dialog dialog;
    Close close;
    int rounds;
};

void PrintTo (const CloseCase& c, std::ostream* stream) { *stream << c.name; }

class HostCloses : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P (HostCloses, WithADialogOpenAndNothingIsLeft)
{
    const auto& c = GetParam();
    // Without the site the check fails quietly and the logo opens the about window.
    std::unique_ptr<UpdateSite> site;
    if (c.dialog == Dialog::updatePrompt)
    {
        SKIP_WITHOUT_SITE();
        site = std::make_unique<UpdateSite> (202);
        ASSERT_TRUE (site->isRunning()) << "the update site did not start";
    }

    expectCleanRun (runInChild (
        [&] (Report& report)
        {
            for (int round = 1; round <= c.rounds && report.failureCount() == 0; ++round)
            {
                report.step ("round " + std::to_string (round));
                closeWithDialogOpen (c.dialog, c.close, report);
            }
        }));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HostCloses,
    ::testing::Values (CloseCase{ "AboutAtOnce", Dialog::about, Close::atOnce, 1 },
                       CloseCase{ "AboutPauseThenDelete", Dialog::about, Close::pauseThenDelete, 1 },
                       CloseCase{ "AboutHideThenDelete", Dialog::about, Close::hideThenDelete, 1 },
                       CloseCase{ "PromptAtOnce", Dialog::updatePrompt, Close::atOnce, 1 },
                       CloseCase{ "PromptPauseThenDelete", Dialog::updatePrompt, Close::pauseThenDelete, 1 },
                       CloseCase{ "PromptHideThenDelete", Dialog::updatePrompt, Close::hideThenDelete, 1 },
                       // Deleting an instance with its window open used to crash about one time
                       // in five, dialog or not: a few rounds make that show.
                       CloseCase{ "NoDialogHideThenDelete", Dialog::none, Close::hideThenDelete, 6 }),
    [] (const ::testing::TestParamInfo<CloseCase>& caseInfo) { return std::string (caseInfo.param.name); });

// The dialog answered with the keyboard: the editor takes clicks again, and a window the host hid
// and shows again brings an open dialog back with it.
TEST (HostWindow, DialogFollowsTheHostWindowAndClicksComeBackAfterTheAnswer)
{
    expectCleanRun (runInChild (
        [] (Report& report)
        {
            RawHost host (report);
            if (host.display == nullptr || ! host.loadPlugin() || ! host.openEditor())
                return;
            host.idle (300);

            if (! host.clickLogoAndWaitForDialog())
                return;

            host.hideWindow();
            report.check (host.idleUntil ([&] { return host.dialogOnScreen() == 0; }, 3000),
                          "the dialog stayed on the screen when the host hid the plug-in's window");

            report.step ("showing the host's window again");
            host.showWindow();
            if (! report.check (host.idleUntil ([&] { return host.dialogOnScreen() != 0; }, 3000),
                                "the dialog did not come back with the host's window"))
                return;

            // Return answers the about window's only button.
            host.pointAt (host.dialogOnScreen());
            host.pressKey (XK_Return);
            report.check (host.idleUntil ([&] { return host.dialogOnScreen() == 0; }, 3000),
                          "Return did not close the about window");

            host.click (enableCentreX, enableCentreY);
            report.check (host.idleUntil ([&] { return std::equal_to<>() (host.parameter (0), 0.0f); }, 2000),
                          "the editor takes no clicks after the dialog was answered");

            host.closeEditor();
            host.destroyWindow();
            host.deleteInstance();
            expectNothingLeft (host, report);
        }));
}

// One request per window the user sees, although the host's size query builds an editor too.
TEST (HostWindow, EachOpenedWindowAsksTheSiteOnce)
{
    SKIP_WITHOUT_SITE();
    UpdateSite site (200);
    ASSERT_TRUE (site.isRunning()) << "the update site did not start";

    const auto outcome = runInChild (
        [&] (Report& report)
        {
            RawHost host (report);
            if (host.display == nullptr || ! host.loadPlugin())
                return;

            for (int window = 1; window <= 3; ++window)
            {
                if (! host.openEditor())
                    return;
                // The answer (and any second request) has long arrived after this.
                host.idleUntil ([&] { return site.requestCount() >= window; }, 10000);
                host.idle (1500);
                report.check (site.requestCount() == window, "after opening window " + std::to_string (window) +
                                                                 ", the site has had " +
                                                                 std::to_string (site.requestCount()) + " request(s)");
                host.closeEditor();
                host.idle (200);
            }
            host.deleteInstance();
        });
    expectCleanRun (outcome);
    EXPECT_EQ (site.requestCount(), 3);
}
} // namespace

// A host that closes the plug-in's window while its update check hangs, deletes the instance and
// unloads the module while the server still holds the connection: nothing may crash and no thread
// of the plug-in may be left. The same in each format the plug-in is built in.
//
// Each built binary or bundle is loaded through JUCE's hosting of its format, so the update check
// asks the build's fixed host name. run-unload-test.sh runs this program inside private mount and
// network namespaces (as root), where that name resolves to 127.0.0.1 and only loopback exists,
// under Xvfb. Here a plain TCP listener on the update port accepts the connection and never sends
// a byte, so the TLS handshake hangs until the plug-in's connection timeout or its abort.
//
// Every cycle runs inside its own JUCE session: JUCE's VST3 hosting keeps a module loaded until
// the session ends, which is when a JUCE-based host unloads it.

#include "formats/FrameworkCompat.h"
#include "PluginFormats.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using glimmerbox::hosting::PluginFormat;

// How long the process goes on after the module has gone: longer than the plug-in's 3 s
// connection timeout, so a thread of the plug-in left behind would wake up in unmapped code.
constexpr int afterUnloadMs = 4000;
constexpr int acceptTimeoutMs = 2000;
// Long enough for a second request, if the window started one, to reach the server.
constexpr int windowSettleMs = 1000;
constexpr int cycles = 3;

//==============================================================================
// What a host loads for each format, and the shared object that ends up mapped.
struct BuiltPlugin
{
    PluginFormat format;
    const char* path;
    // JUCE's VST2 and LV2 hosting unload the module with its last instance; its VST3 hosting keeps
    // every module it has opened until the session ends.
    bool unloadsWithLastInstance;
};

const BuiltPlugin builtPlugins[] = { { PluginFormat::vst2, GLIMMERBOX_PLUGIN_BINARY, true },
                                     { PluginFormat::vst3, GLIMMERBOX_VST3_BUNDLE, false },
                                     { PluginFormat::lv2, GLIMMERBOX_LV2_BUNDLE, true } };

// The one shared object a bundle holds (a VST2 plug-in is one already).
juce::File sharedObjectOf (const BuiltPlugin& plugin)
{
    const juce::File path (plugin.path);
    if (! path.isDirectory())
        return path;

    const auto found = path.findChildFiles (juce::File::findFiles, true, "*.so");
    return found.size() == 1 ? found.getFirst() : juce::File();
}

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages (10);
    }
    return true;
}

//==============================================================================
// The threads of this process, with their names for the failure messages.
juce::StringArray threadNames()
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getFileName() + " (" +
                   entry.getFile().getChildFile ("comm").loadFileAsString().trim() + ")");
    names.sort (true);
    return names;
}

// True if the shared object is mapped into the process, by /proc/self/maps and by the dynamic
// loader.
bool isMapped (const juce::File& sharedObject, juce::String& how)
{
    char resolved[PATH_MAX];
    const auto path = ::realpath (sharedObject.getFullPathName().toRawUTF8(), resolved) != nullptr
                          ? juce::String (resolved)
                          : sharedObject.getFullPathName();
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
    {
        if (juce::String (line).endsWith (path))
        {
            how = "/proc/self/maps still lists " + path;
            return true;
        }
    }

    if (auto* handle = ::dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
    {
        ::dlclose (handle);
        how = "dlopen (RTLD_NOLOAD) still finds " + path;
        return true;
    }

    return false;
}

//==============================================================================
// The update host as the build names it, split into name and port (443 unless it gives one).
struct UpdateAddress
{
    juce::String host;
    int port = 443;
};

UpdateAddress updateAddress()
{
    const juce::String configured (GLIMMERBOX_UPDATE_HOST);
    if (configured.containsChar (':'))
        return { configured.upToFirstOccurrenceOf (":", false, false),
                 configured.fromFirstOccurrenceOf (":", false, false).getIntValue() };
    return { configured, 443 };
}

// The IPv4 addresses the resolver gives for a name, as the plug-in's libcurl will see them.
juce::StringArray resolve (const juce::String& host)
{
    juce::StringArray found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo (host.toRawUTF8(), nullptr, &hints, &result) != 0)
        return found;

    for (auto* a = result; a != nullptr; a = a->ai_next)
    {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = a->ai_family == AF_INET
                                  ? static_cast<const void*> (&reinterpret_cast<sockaddr_in*> (a->ai_addr)->sin_addr)
                                  : static_cast<const void*> (&reinterpret_cast<sockaddr_in6*> (a->ai_addr)->sin6_addr);
        if (::inet_ntop (a->ai_family, address, text, sizeof (text)) != nullptr)
            found.addIfNotAlreadyThere (text);
    }
    ::freeaddrinfo (result);
    return found;
}

//==============================================================================
// Listens on 127.0.0.1, accepts and never answers.
class HangingServer
{
public:
    explicit HangingServer (int port)
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
        {
            error = "socket: " + juce::String (std::strerror (errno));
            return;
        }

        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
            ::listen (listener, 8) != 0)
        {
            error = "cannot listen on 127.0.0.1:" + juce::String (port) + ": " + juce::String (std::strerror (errno));
            ::close (listener);
            listener = -1;
        }
    }

    ~HangingServer()
    {
        closeConnections();
        if (listener >= 0)
            ::close (listener);
    }

    bool isListening() const noexcept { return listener >= 0; }
    juce::String getError() const { return error; }

    // Accepts every connection that is waiting; returns how many have been accepted in all.
    int acceptWaiting()
    {
        for (int i = 0; i < 64; ++i)
        {
            pollfd p{ listener, POLLIN, 0 };
            if (::poll (&p, 1, 0) != 1)
                break;

            const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0)
                break;
            connections.push_back ({ connection, false });
        }
        return static_cast<int> (connections.size());
    }

    // Reads and drops what the clients sent (their TLS hellos, which are never answered);
    // returns how many accepted connections the clients have not closed.
    int countOpenConnections()
    {
        int open = 0;
        for (auto& c : connections)
        {
            if (! c.closedByClient)
                c.closedByClient = hasClosed (c.socket);
            if (! c.closedByClient)
                ++open;
        }
        return open;
    }

    void closeConnections()
    {
        for (const auto& c : connections)
            ::close (c.socket);
        connections.clear();
    }

private:
    struct Connection
    {
        int socket;
        bool closedByClient;
    };

    static bool hasClosed (int socket)
    {
        char buffer[4096];
        for (int reads = 0; reads < 1000; ++reads)
        {
            const auto n = ::recv (socket, buffer, sizeof (buffer), 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET;
        }
        return false;
    }

    int listener = -1;
    std::vector<Connection> connections;
    juce::String error;
};

//==============================================================================
// The plug-in's editor in a top-level window, as a host shows it.
class PluginWindow
{
public:
    explicit PluginWindow (juce::AudioPluginInstance& instance)
    {
        auto* editor = FrameworkCompat::createEditorAndMakeActive (instance);
        if (editor == nullptr)
            return;

        window = std::make_unique<juce::DocumentWindow> ("Glimmerbox", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (100, 80);
        window->setVisible (true);
    }

    bool isOpen() const noexcept { return window != nullptr; }

    // Deleting the window deletes the hosting editor, which closes the plug-in's editor.
    void close() { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

//==============================================================================
class UnloadDuringUpdateCheck : public testing::TestWithParam<BuiltPlugin>
{
};

TEST_P (UnloadDuringUpdateCheck, HostUnloadsWhileTheRequestHangsAndNoThreadIsLeft)
{
    if (const auto* reason = std::getenv ("GLIMMERBOX_UNLOAD_SKIP"))
        GTEST_SKIP() << reason;
    if (juce::String (std::getenv ("GLIMMERBOX_UNLOAD_IN_NAMESPACE")) != "1")
        GTEST_SKIP() << "run through tests/update/run-unload-test.sh: the update host has to resolve to "
                        "127.0.0.1 inside private mount and network namespaces";

    // The namespace run-unload-test.sh made: the build's update host is this machine.
    const auto address = updateAddress();
    const auto resolved = resolve (address.host);
    ASSERT_EQ (resolved, juce::StringArray ("127.0.0.1"))
        << address.host << " resolves to " << resolved.joinIntoString (", ")
        << ": the hosts file bound by run-unload-test.sh is not in effect";

    HangingServer server (address.port);
    ASSERT_TRUE (server.isListening()) << server.getError();

    const auto& plugin = GetParam();
    const auto sharedObject = sharedObjectOf (plugin);
    ASSERT_TRUE (sharedObject.existsAsFile()) << "no single shared object in " << plugin.path;

    // Before any JUCE session: every thread that exists later and not now was started since.
    juce::String mappedHow;
    ASSERT_FALSE (isMapped (sharedObject, mappedHow)) << mappedHow;
    // A sanitizer runtime starts its own background thread with the process's first thread: start
    // and join one first, so that the baseline holds it too.
    std::thread ([] {}).join();
    const auto baseline = threadNames();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle + 1));
        int connected = 0;

        {
            const juce::ScopedJuceInitialiser_GUI session;
            const auto before = server.acceptWaiting();

            auto loaded = glimmerbox::hosting::loadPlugin (juce::File (plugin.path), 44100.0, 512);
            ASSERT_NE (loaded.instance, nullptr) << loaded.error;
            ASSERT_TRUE (isMapped (sharedObject, mappedHow)) << "the loaded plug-in does not show in /proc/self/maps";

            loaded.instance->setPlayConfigDetails (2, 2, 44100.0, 512);
            loaded.instance->prepareToPlay (44100.0, 512);

            PluginWindow window (*loaded.instance);
            ASSERT_TRUE (window.isOpen()) << "the plug-in offered no editor";

            // The window's check really is in flight: its connection is waiting in the handshake.
            ASSERT_TRUE (pumpUntil ([&] { return server.acceptWaiting() > before; }, acceptTimeoutMs))
                << "the editor's update check never connected to " << address.host << ":" << address.port;
            // However often the format's hosting builds editors while it shows the window.
            pumpMessages (windowSettleMs);
            EXPECT_EQ (server.acceptWaiting() - before, 1) << "one window shown, one request";
            EXPECT_GT (server.countOpenConnections(), 0) << "the request ended before the host closed anything";

            // The host closes the window and deletes the instance straight away.
            window.close();
            loaded.instance->releaseResources();
            loaded.instance.reset();

            // Well inside the 3 s connection timeout: only an abort by the last instance can have
            // ended the requests already.
            connected = server.acceptWaiting();
            EXPECT_EQ (server.countOpenConnections(), 0)
                << "of the plug-in's " << connected - before
                << " connection(s), some are still open after its last instance was deleted";

            if (plugin.unloadsWithLastInstance)
            {
                EXPECT_FALSE (isMapped (sharedObject, mappedHow))
                    << mappedHow << ": the module was not unloaded when its last instance was deleted";
            }

            // The host goes on with its message loop for a while, as it does after closing a plug-in.
            pumpMessages (50);
        }

        EXPECT_FALSE (isMapped (sharedObject, mappedHow))
            << mappedHow << ": the module was not unloaded when the host let it go";

        // A thread of the plug-in left behind would wake up in unmapped code while this runs.
        std::this_thread::sleep_for (std::chrono::milliseconds (afterUnloadMs));

        EXPECT_EQ (server.acceptWaiting(), connected) << "the plug-in connected again after it was unloaded";

        const auto now = threadNames();
        EXPECT_EQ (now.size(), baseline.size()) << "threads before loading: " << baseline.joinIntoString (", ")
                                                << "\nthreads after unloading: " << now.joinIntoString (", ");

        server.closeConnections();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, UnloadDuringUpdateCheck, testing::ValuesIn (builtPlugins),
                          [] (const testing::TestParamInfo<BuiltPlugin>& param)
                          { return glimmerbox::hosting::formatName (param.param.format).toStdString(); });
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

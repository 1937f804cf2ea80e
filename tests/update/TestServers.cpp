#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#if ! defined(GLIMMERBOX_UPDATE_TEST_SOURCE_DIR) || ! defined(GLIMMERBOX_SERVER_DIR)
#error "The build must name the folders of these tests and of the server endpoint"
#endif

namespace UpdateTests
{
namespace
{
// A TCP socket bound to 127.0.0.1:port (0 for any free port), or -1.
int bindLoopback (int port)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (handle);
        return -1;
    }

    return handle;
}

int boundPort (int handle)
{
    sockaddr_in address{};
    socklen_t length = sizeof (address);
    if (::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return 0;
    return ntohs (address.sin_port);
}
} // namespace

int findFreePort()
{
    const int handle = bindLoopback (0);
    if (handle < 0)
        return 0;
    const int port = boundPort (handle);
    ::close (handle);
    return port;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

bool isAcceptingConnections (int port)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    const bool connected = ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (handle);
    return connected;
}

juce::File getTestSourceDirectory() { return juce::File (GLIMMERBOX_UPDATE_TEST_SOURCE_DIR); }

juce::File getServerDirectory() { return juce::File (GLIMMERBOX_SERVER_DIR); }

//==============================================================================
ScopedChildProcess::~ScopedChildProcess()
{
    if (process != nullptr)
    {
        process->kill();
        process->waitForProcessToFinish (5000);
    }
}

bool ScopedChildProcess::start (const juce::StringArray& arguments)
{
    process = std::make_unique<juce::ChildProcess>();
    return process->start (arguments, 0);
}

bool ScopedChildProcess::isRunning() const { return process != nullptr && process->isRunning(); }

//==============================================================================
TemporaryDirectory::TemporaryDirectory() :
    directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("glimmerbox-update-test-" + juce::Uuid().toString()))
{
    directory.createDirectory();
}

TemporaryDirectory::~TemporaryDirectory() { directory.deleteRecursively(); }

//==============================================================================
PhpServer::PhpServer (const juce::String& publishedVersion)
{
    // The endpoint as shipped, with only its published version replaced.
    const auto endpoint = getServerDirectory().getChildFile ("glimmerbox_update.php").loadFileAsString();
    const juce::String setting = "$publishedVersion = '";
    const int settingStart = endpoint.indexOf (setting);
    if (settingStart < 0)
        return;
    const int valueStart = settingStart + setting.length();
    const int valueEnd = endpoint.indexOfChar (valueStart, '\'');
    const auto patched = endpoint.replaceSection (valueStart, valueEnd - valueStart, publishedVersion);
    if (! docroot.getFile().getChildFile ("glimmerbox_update.php").replaceWithText (patched, false, false, "\n"))
        return;

    port = findFreePort();
    if (port == 0)
        return;

    const auto router = getTestSourceDirectory().getChildFile ("router.php").getFullPathName();
    if (! process.start ({ "php", "-n", "-S", "127.0.0.1:" + juce::String (port), "-t",
                           docroot.getFile().getFullPathName(), router }))
        return;

    running = waitUntil ([this] { return isAcceptingConnections (port) || ! process.isRunning(); }, 10000) &&
              process.isRunning();
}

//==============================================================================
SilentServer::SilentServer()
{
    socketHandle = bindLoopback (0);
    if (socketHandle < 0)
        return;

    if (::listen (socketHandle, 128) != 0)
    {
        ::close (socketHandle);
        socketHandle = -1;
        return;
    }

    port = boundPort (socketHandle);
}

SilentServer::~SilentServer()
{
    if (socketHandle >= 0)
        ::close (socketHandle);
}

//==============================================================================
int countThreads() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }
} // namespace UpdateTests

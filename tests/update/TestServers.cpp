/*
 * Implements the local helpers and servers of the update tests on plain POSIX sockets and
 * processes. ScopedChildProcess forks and execs with PR_SET_PDEATHSIG, so the kernel sends SIGKILL
 * to the child when the starting thread ends; isRunning reaps with WNOHANG and caches the status
 * in mutable fields, which kill, waitForExit and getExitCode rely on. PhpServer writes a patched
 * copy of the endpoint into its own TemporaryDirectory, takes a port from findFreePort, starts php
 * -S through router.php and waits for it to accept connections. SilentServer only binds and
 * listens, so the kernel completes handshakes that nothing answers.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
    // SOCK_CLOEXEC keeps this handle out of programs that ScopedChildProcess execs.
    const int handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port at bind; boundPort reads back which one it chose.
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
    // 0 on failure, which findFreePort and SilentServer also use to mean no port.
    if (::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return 0;
    return ntohs (address.sin_port);
}
} // namespace

int findFreePort()
{
    // The socket is closed again at once, so the returned port is one the kernel just handed out
    // and nothing listens on it; 0 means socket or bind failed.
    const int handle = bindLoopback (0);
    if (handle < 0)
        return 0;
    const int port = boundPort (handle);
    ::close (handle);
    return port;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // steady_clock, so a change of the wall clock neither stretches nor cuts the wait.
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
    // Nothing listening on loopback refuses the connect at once; a listener whose backlog has room
    // completes it even if it never calls accept, as SilentServer does.
    const bool connected = ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (handle);
    return connected;
}

juce::File getTestSourceDirectory() { return juce::File (GLIMMERBOX_UPDATE_TEST_SOURCE_DIR); }

juce::File getServerDirectory() { return juce::File (GLIMMERBOX_SERVER_DIR); }

//==============================================================================
namespace
{
// The program file for a command name: as given when it holds a '/', else the first executable
// of that name on PATH; empty if there is none.
std::string findProgram (const juce::String& name)
{
    if (name.containsChar ('/'))
        return name.toStdString();

    const char* path = std::getenv ("PATH");
    // Without PATH, /usr/bin:/bin is searched; an empty entry such as the one between "::" is
    // skipped, not read as the current directory.
    for (const auto& directory : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", ""))
    {
        const auto candidate = juce::File (directory).getChildFile (name).getFullPathName().toStdString();
        if (! directory.isEmpty() && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int exitCodeOf (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    // Same convention as the shell: SIGKILL (9) gives 137.
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return -1;
}

// In the child, between fork and exec (only async-signal-safe calls): die with the parent, which
// may already be gone, take the given output, and run the program.
[[noreturn]] void becomeProgram (pid_t parent, int nullHandle, int outputHandle, const char* program, char* const* argv)
{
    // The getppid check covers a parent that ended before prctl ran, when the death signal would
    // never come; the child then exits with 127 instead.
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit (127);

    // The signal mask survives fork and exec, so anything blocked by the calling thread is
    // unblocked for the program.
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    ::dup2 (nullHandle, STDIN_FILENO);
    ::dup2 (outputHandle, STDOUT_FILENO);
    ::dup2 (outputHandle, STDERR_FILENO);
    ::execv (program, argv);
    ::_exit (127);
}
} // namespace

ScopedChildProcess::~ScopedChildProcess()
{
    kill();
    closeOutput();
}

bool ScopedChildProcess::start (const juce::StringArray& arguments, Output output)
{
    // A second start first kills and reaps the previous child and closes its pipe.
    kill();
    closeOutput();
    pid = -1;
    ended = false;
    exitCode = -1;

    const auto program = arguments.isEmpty() ? std::string() : findProgram (arguments[0]);
    if (program.empty())
        return false;

    // Everything the child uses is made before fork: a forked copy of a threaded process may only
    // make async-signal-safe calls.
    std::vector<std::string> strings;
    // strings owns the characters argv points into; both are built before fork because the child
    // may not allocate.
    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& string : strings)
        argv.push_back (string.data());
    argv.push_back (nullptr);

    // O_CLOEXEC is dropped on the dup2 copies, so the child's program keeps only standard input,
    // output and error from these handles.
    const int nullHandle = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullHandle < 0)
        return false;
    int pipeHandles[2] = { -1, -1 };
    if (output == Output::capture && ::pipe2 (pipeHandles, O_CLOEXEC) != 0)
    {
        ::close (nullHandle);
        return false;
    }

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
        becomeProgram (parent, nullHandle, output == Output::capture ? pipeHandles[1] : nullHandle, program.c_str(),
                       argv.data());

    ::close (nullHandle);
    // The parent drops the write end, so readAllOutput sees end of file once the child's side is
    // closed.
    if (pipeHandles[1] >= 0)
        ::close (pipeHandles[1]);
    if (child < 0)
    {
        if (pipeHandles[0] >= 0)
            ::close (pipeHandles[0]);
        return false;
    }

    pid = child;
    // -1 when output is discarded, which makes readAllOutput return an empty string at once.
    outputHandle = pipeHandles[0];
    return true;
}

bool ScopedChildProcess::isRunning() const
{
    // Once ended, the cached exitCode stands; the pid is already reaped.
    if (pid <= 0 || ended)
        return false;

    int status = 0;
    const pid_t result = ::waitpid (pid, &status, WNOHANG);
    if (result == 0)
        return true;

    ended = true;
    // A waitpid error such as ECHILD also counts as ended, with exit code -1.
    exitCode = result == pid ? exitCodeOf (status) : -1;
    return false;
}

juce::String ScopedChildProcess::readAllOutput()
{
    juce::MemoryOutputStream text;
    char buffer[4096];
    // Blocks until end of file or an error other than EINTR, so it returns only after every writer
    // has closed the pipe.
    while (outputHandle >= 0)
    {
        const auto n = ::read (outputHandle, buffer, sizeof (buffer));
        if (n > 0)
            text.write (buffer, static_cast<size_t> (n));
        else if (n == 0 || errno != EINTR)
            closeOutput();
    }
    return text.toString();
}

bool ScopedChildProcess::waitForExit (int timeoutMs)
{
    // Polls every 10 ms; each isRunning call may reap the child and record its exit code.
    return waitUntil ([this] { return ! isRunning(); }, timeoutMs);
}

void ScopedChildProcess::kill()
{
    if (! isRunning())
        return;

    ::kill (pid, SIGKILL);
    int status = 0;
    // Blocking waitpid, retried on EINTR, reaps the killed child so no zombie remains.
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    ended = true;
    exitCode = exitCodeOf (status);
}

void ScopedChildProcess::closeOutput()
{
    if (outputHandle >= 0)
        ::close (outputHandle);
    outputHandle = -1;
}

//==============================================================================
TemporaryDirectory::TemporaryDirectory() :
    directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("glimmerbox-update-test-" + juce::Uuid().toString()))
{
    // The Uuid keeps each test's folder distinct.
    directory.createDirectory();
}

TemporaryDirectory::~TemporaryDirectory() { directory.deleteRecursively(); }

//==============================================================================
PhpServer::PhpServer (const juce::String& publishedVersion)
{
    // The endpoint as shipped, with only its published version replaced.
    const auto endpoint = getServerDirectory().getChildFile ("glimmerbox_update.php").loadFileAsString();
    // Any failed step returns with running still false, which isRunning then reports.
    const juce::String setting = "$publishedVersion = '";
    const int settingStart = endpoint.indexOf (setting);
    if (settingStart < 0)
        return;
    const int valueStart = settingStart + setting.length();
    // For "$publishedVersion = '1.0.6';" valueStart lands on the '1' and valueEnd on the closing
    // quote, so the five characters between them are replaced.
    const int valueEnd = endpoint.indexOfChar (valueStart, '\'');
    const auto patched = endpoint.replaceSection (valueStart, valueEnd - valueStart, publishedVersion);
    if (! docroot.getFile().getChildFile ("glimmerbox_update.php").replaceWithText (patched, false, false, "\n"))
        return;

    port = findFreePort();
    if (port == 0)
        return;

    const auto router = getTestSourceDirectory().getChildFile ("router.php").getFullPathName();
    // -n skips php.ini; -S binds the built-in server to loopback only; -t serves the patched copy,
    // with router.php seeing every request.
    if (! process.start ({ "php", "-n", "-S", "127.0.0.1:" + juce::String (port), "-t",
                           docroot.getFile().getFullPathName(), router }))
        return;

    // Waiting stops early if php exits, for instance when the port was taken; running needs both a
    // listener and a live process.
    running = waitUntil ([this] { return isAcceptingConnections (port) || ! process.isRunning(); }, 10000) &&
              process.isRunning();
}

//==============================================================================
SilentServer::SilentServer()
{
    socketHandle = bindLoopback (0);
    if (socketHandle < 0)
        return;

    // The kernel completes up to this many handshakes from the backlog without any accept.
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

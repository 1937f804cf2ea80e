#pragma once

// Local servers for the update tests. Everything listens on 127.0.0.1 only and is stopped by its
// destructor.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace UpdateTests
{
// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int findFreePort();

// Polls `condition` every 10 ms until it holds or `timeoutMs` has passed; returns the last answer.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// True once something accepts TCP connections on 127.0.0.1:port.
bool isAcceptingConnections (int port);

// The source folder of these tests and of the server endpoint.
juce::File getTestSourceDirectory();
juce::File getServerDirectory();

// A child process that is killed and reaped when this object goes, and that the kernel kills
// (SIGKILL) when this process ends any other way: a crash, SIGKILL, or exit() from a library's
// error handler, which skips the destructors of everything on the stack. The kernel ties the
// child to the thread that starts it, so start it from one that lives as long (the main thread).
class ScopedChildProcess
{
public:
    enum class Output
    {
        discard,
        capture // standard output and error, for readAllOutput()
    };

    ScopedChildProcess() = default;
    ~ScopedChildProcess();
    ScopedChildProcess (const ScopedChildProcess&) = delete;
    ScopedChildProcess& operator= (const ScopedChildProcess&) = delete;

    // The first argument is the program, found on PATH unless it holds a '/'.
    bool start (const juce::StringArray& arguments, Output output = Output::discard);
    bool isRunning() const;
    int getProcessId() const { return pid; }

    // Everything the child writes until it closes its output (normally: until it ends).
    juce::String readAllOutput();

    // Waits until the child has ended; false if it still runs after timeoutMs.
    bool waitForExit (int timeoutMs);

    // The exit status once the child has ended (128 + the signal's number if a signal ended it).
    int getExitCode() const { return exitCode; }

    void kill();

private:
    void closeOutput();

    int pid = -1;
    mutable bool ended = false;
    mutable int exitCode = -1;
    int outputHandle = -1;
};

// A fresh, empty folder under the temporary directory, deleted with everything in it.
class TemporaryDirectory
{
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const juce::File& getFile() const { return directory; }

private:
    juce::File directory;
};

// PHP's built-in web server on 127.0.0.1, serving a copy of the update endpoint whose published
// version is `publishedVersion`, behind tests/update/router.php (fixed statuses, redirect chains,
// slow answers; see there). A single process that answers one request at a time (PHP's worker
// mode forks children that would outlive a killed parent).
class PhpServer
{
public:
    explicit PhpServer (const juce::String& publishedVersion = "1.0.6");

    bool isRunning() const { return running; }
    int getPort() const { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

private:
    TemporaryDirectory docroot;
    ScopedChildProcess process;
    int port = 0;
    bool running = false;
};

// A server that completes the TCP handshake (the kernel does, from the listen backlog) and then
// never says a word: connections to it hang until the client gives up.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();

    bool isListening() const { return socketHandle >= 0; }
    int getPort() const { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

private:
    int socketHandle = -1;
    int port = 0;
};

// Threads of this process, from /proc/self/task.
int countThreads();
} // namespace UpdateTests

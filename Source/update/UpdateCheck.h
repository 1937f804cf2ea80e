#pragma once

// update/: the check for a newer version: the maker's site, the version query and its answer, and
// the worker that asks off the message thread. It depends on the framework's core module and
// libcurl only, on nothing else of the plug-in: the editor asks it and shows the answer.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The maker's web site: asked whether a newer version has been published, and opened from the
// update prompt. The host is fixed when the plug-in is built; tests pass their own base address.
namespace UpdateSite
{
// "https://" + the build's update host, without a trailing slash.
juce::String getBaseUrl();

// The version query: base + "/glimmerbox_update.php?v=" + the plug-in's version.
juce::URL getQueryUrl (const juce::String& baseUrl);

// The site's root page: base + "/".
juce::URL getHomePageUrl (const juce::String& baseUrl);

constexpr int connectionTimeoutMs = 3000;
constexpr int maxRedirects = 5;
constexpr int statusNewerVersion = 202;
} // namespace UpdateSite

//==============================================================================
// One version query. Shared between the editor that asked and the worker thread that runs it, so
// that a result arriving after the editor has gone lands here and is simply dropped.
class UpdateCheck
{
public:
    UpdateCheck() = default;

    // True once the server has answered with 202. Never goes back to false.
    bool isUpdateAvailable() const noexcept { return updateAvailable.load(); }

    // True once the request has ended, whatever its outcome.
    bool hasFinished() const noexcept { return finished.load(); }

    // Stops the request from any thread without waiting for it: a connection in progress is torn
    // down and a request that has not started yet never starts. The worker notices at its next
    // network poll and ends.
    void abort();

    bool wasAborted() const noexcept { return aborted.load(); }

    // Performs the request on the calling thread. Called by UpdateChecker's worker threads.
    void run (const juce::URL& query);

private:
    friend class UpdateChecker;

    std::atomic<bool> updateAvailable{ false };
    std::atomic<bool> finished{ false };
    std::atomic<bool> aborted{ false };

    struct Request;

    // The request in flight, so that abort() can interrupt it from another thread.
    std::mutex requestLock;
    Request* request = nullptr;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};

//==============================================================================
// Owns the worker threads of every update check in the process. Each processor holds it through a
// juce::SharedResourcePointer, so it is destroyed with the last processor; its destructor aborts the
// checks still running and joins their threads, so no thread of the plug-in outlives the last
// instance (and with it the loaded library).
class UpdateChecker
{
public:
    UpdateChecker() = default;
    ~UpdateChecker();

    // Starts a check of the given site on a new thread and returns at once.
    std::shared_ptr<UpdateCheck> start (const juce::String& baseUrl);

    // Aborts every running check and waits for its thread.
    void abortAndJoinAll();

    // Threads that have been started and not yet joined.
    int getNumThreads();

private:
    struct Worker
    {
        std::shared_ptr<UpdateCheck> check;
        std::thread thread;
    };

    void joinFinishedWorkers();

    std::mutex workersLock;
    std::vector<Worker> workers;

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

#include "UpdateCheck.h"

#if JUCE_LINUX && JUCE_USE_CURL
#include <curl/curl.h>
#endif

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#ifndef GLIMMERBOX_UPDATE_HOST
#error "GLIMMERBOX_UPDATE_HOST must name the maker's web server (set by the build)"
#endif

namespace UpdateSite
{
juce::String getBaseUrl() { return juce::String ("https://") + GLIMMERBOX_UPDATE_HOST; }

juce::URL getQueryUrl (const juce::String& baseUrl)
{
    return juce::URL (baseUrl + "/glimmerbox_update.php?v=" + JucePlugin_VersionString);
}

juce::URL getHomePageUrl (const juce::String& baseUrl) { return juce::URL (baseUrl + "/"); }
} // namespace UpdateSite

//==============================================================================
#if JUCE_LINUX && JUCE_USE_CURL
// On Linux the request drives libcurl itself: JUCE's stream waits in select() for up to a second
// between its checks for cancellation, while curl_multi_poll() returns as soon as another thread
// calls curl_multi_wakeup(), so an abort takes effect at once. The options match what
// juce::WebInputStream sets for the same request.
struct UpdateCheck::Request
{
    explicit Request (const juce::URL& query)
    {
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr)
            return;

        const auto address = query.toString (true);
        const auto* version = curl_version_info (CURLVERSION_NOW);
        const auto userAgent = juce::String ("curl/") + (version != nullptr ? version->version : "");
        const long timeoutSeconds = (UpdateSite::connectionTimeoutMs + 999) / 1000;

        ready = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_MAXREDIRS, static_cast<long> (UpdateSite::maxRedirects)) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS,
                                  static_cast<long> (UpdateSite::connectionTimeoutMs)) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, stopAtBody) == CURLE_OK &&
                curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
                curl_multi_add_handle (multi, easy) == CURLM_OK;
    }

    ~Request()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    // The final status code, or 0 if the request failed or was aborted.
    int perform (const std::atomic<bool>& abortRequested)
    {
        if (! ready)
            return 0;

        for (int running = 1; running > 0 && ! abortRequested.load();)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
                return 0;

            if (running > 0 && curl_multi_poll (multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                return 0;
        }

        if (abortRequested.load())
            return 0;

        int messagesLeft = 0;
        while (auto* message = curl_multi_info_read (multi, &messagesLeft))
        {
            if (message->msg != CURLMSG_DONE || message->easy_handle != easy)
                continue;

            // Stopping at the body is how this request ends when the server answered.
            const auto result = message->data.result;
            if (result != CURLE_OK && ! (result == CURLE_WRITE_ERROR && reachedBody))
                return 0;

            long status = 0;
            return curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK ? static_cast<int> (status)
                                                                                         : 0;
        }

        return 0;
    }

    // Any thread: makes perform() return at once.
    void interrupt()
    {
        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

    // The status line and headers are all that matter: the transfer stops at the first body byte.
    static size_t stopAtBody (char*, size_t, size_t, void* userData)
    {
        static_cast<Request*> (userData)->reachedBody = true;
        return 0;
    }

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool ready = false;
    bool reachedBody = false;
};
#else
// Elsewhere the framework's stream does the request; cancel() tears the connection down from
// another thread, and the stream notices at its next network poll.
struct UpdateCheck::Request
{
    explicit Request (const juce::URL& query) : stream (query, false)
    {
        stream.withConnectionTimeout (UpdateSite::connectionTimeoutMs)
            .withNumRedirectsToFollow (UpdateSite::maxRedirects);
    }

    int perform (const std::atomic<bool>&)
    {
        // An unreachable server, a failed TLS handshake or too many redirects leave no usable
        // stream; a 4xx or 5xx leaves a stream with that status. The body is never read.
        const bool connected = stream.connect (nullptr);
        const std::lock_guard<std::mutex> lock (statusLock);
        return connected && ! stream.isError() ? stream.getStatusCode() : 0;
    }

    void interrupt()
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        stream.cancel();
    }

    juce::WebInputStream stream;
    std::mutex statusLock;
};
#endif

void UpdateCheck::abort()
{
    const std::lock_guard<std::mutex> lock (requestLock);
    aborted = true;

    if (request != nullptr)
        request->interrupt();
}

void UpdateCheck::run (const juce::URL& query)
{
    int status = 0;

    {
        Request thisRequest (query);

        {
            const std::lock_guard<std::mutex> lock (requestLock);
            if (aborted.load())
            {
                finished = true;
                return;
            }
            request = &thisRequest;
        }

        status = thisRequest.perform (aborted);

        const std::lock_guard<std::mutex> lock (requestLock);
        request = nullptr;
    }

    if (status == UpdateSite::statusNewerVersion && ! aborted.load())
        updateAvailable = true;

    finished = true;
}

//==============================================================================
UpdateChecker::~UpdateChecker() { abortAndJoinAll(); }

std::shared_ptr<UpdateCheck> UpdateChecker::start (const juce::String& baseUrl)
{
    joinFinishedWorkers();

    auto check = std::make_shared<UpdateCheck>();

    try
    {
        const std::lock_guard<std::mutex> lock (workersLock);
        std::thread thread ([check, query = UpdateSite::getQueryUrl (baseUrl)] { check->run (query); });
        workers.push_back ({ check, std::move (thread) });
    }
    catch (const std::exception&)
    {
        // No thread to be had: the check simply reports no update.
        check->aborted = true;
        check->finished = true;
    }

    return check;
}

void UpdateChecker::joinFinishedWorkers()
{
    std::vector<Worker> done;

    {
        const std::lock_guard<std::mutex> lock (workersLock);
        const auto firstDone = std::stable_partition (workers.begin(), workers.end(),
                                                      [] (const Worker& w) { return ! w.check->hasFinished(); });
        std::move (firstDone, workers.end(), std::back_inserter (done));
        workers.erase (firstDone, workers.end());
    }

    // These threads have finished their request and are only returning.
    for (auto& worker : done)
        worker.thread.join();
}

void UpdateChecker::abortAndJoinAll()
{
    std::vector<Worker> all;

    {
        const std::lock_guard<std::mutex> lock (workersLock);
        all.swap (workers);
    }

    for (auto& worker : all)
        worker.check->abort();

    for (auto& worker : all)
        worker.thread.join();
}

int UpdateChecker::getNumThreads()
{
    const std::lock_guard<std::mutex> lock (workersLock);
    return static_cast<int> (workers.size());
}

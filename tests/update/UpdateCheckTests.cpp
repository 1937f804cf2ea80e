// The update check against local servers: the real endpoint behind PHP's built-in server, fixed
// statuses and redirect chains from the test router, a closed port and a server that never answers.

#include "TestServers.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace UpdateTests;

// Long enough for any check that ends by itself: the 3 s connection timeout or curl's 3 s
// low-speed limit, plus slack for a loaded machine.
constexpr int checkEndsWithinMs = 20000;

struct SiteCase
{
    const char* name;
    const char* path; // appended to the server's base address
    bool expectUpdate;
};

std::ostream& operator<< (std::ostream& stream, const SiteCase& c) { return stream << c.name; }

class UpdateCheckSites : public testing::TestWithParam<SiteCase>
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<PhpServer> ("1.0.6"); }
    static void TearDownTestSuite() { server.reset(); }
    static std::unique_ptr<PhpServer> server;
};

std::unique_ptr<PhpServer> UpdateCheckSites::server;

const SiteCase siteCases[] = {
    { "EndpointHasNewer", "", true },         { "Status202", "/status/202", true },
    { "Status200", "/status/200", false },    { "Status204", "/status/204", false },
    { "Status404", "/status/404", false },    { "Status500", "/status/500", false },
    { "OneRedirect", "/redirect/1", true },   { "FiveRedirects", "/redirect/5", true },
    { "SixRedirects", "/redirect/6", false }, { "RedirectToStatus200", "/redirect/2/status/200", false },
};

TEST_P (UpdateCheckSites, ReportsOnlyA202)
{
    ASSERT_TRUE (server->isRunning()) << "php -S did not start";

    UpdateChecker checker;
    const auto check = checker.start (server->getBaseUrl() + GetParam().path);

    ASSERT_TRUE (waitUntil ([&] { return check->hasFinished(); }, checkEndsWithinMs));
    EXPECT_EQ (check->isUpdateAvailable(), GetParam().expectUpdate);
}

INSTANTIATE_TEST_SUITE_P (Http, UpdateCheckSites, testing::ValuesIn (siteCases),
                          [] (const testing::TestParamInfo<SiteCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

//==============================================================================
TEST (UpdateCheck, CurrentVersionPublishedMeansNoUpdate)
{
    PhpServer server ("1.0.5");
    ASSERT_TRUE (server.isRunning());

    UpdateChecker checker;
    const auto check = checker.start (server.getBaseUrl());
    ASSERT_TRUE (waitUntil ([&] { return check->hasFinished(); }, checkEndsWithinMs));
    EXPECT_FALSE (check->isUpdateAvailable());
}

TEST (UpdateCheck, ClosedPortMeansNoUpdate)
{
    const int port = findFreePort();
    ASSERT_NE (port, 0);

    UpdateChecker checker;
    const auto check = checker.start ("http://127.0.0.1:" + juce::String (port));
    ASSERT_TRUE (waitUntil ([&] { return check->hasFinished(); }, checkEndsWithinMs));
    EXPECT_FALSE (check->isUpdateAvailable());
}

// A server that accepts and never answers is past the connection phase, so the connection
// timeout does not end the request: curl's low-speed limit does (under 100 bytes/s for 3 s).
TEST (UpdateCheck, SilentServerEndsByItselfWithoutUpdate)
{
    SilentServer server;
    ASSERT_TRUE (server.isListening());

    UpdateChecker checker;
    const auto check = checker.start (server.getBaseUrl());

    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_FALSE (check->hasFinished()) << "the silent server was expected to hold the request";

    ASSERT_TRUE (waitUntil ([&] { return check->hasFinished(); }, checkEndsWithinMs));
    EXPECT_FALSE (check->isUpdateAvailable());
    EXPECT_FALSE (check->wasAborted());
}

// The owner's destruction aborts a request that hangs and joins its thread long before the
// request would have ended by itself, and leaves no thread behind.
TEST (UpdateCheck, OwnerAbortsAndJoinsHangingRequests)
{
    SilentServer server;
    ASSERT_TRUE (server.isListening());

    const int threadsBefore = countThreads();
    std::shared_ptr<UpdateCheck> checks[3];

    auto checker = std::make_unique<UpdateChecker>();
    for (auto& check : checks)
        check = checker->start (server.getBaseUrl());

    EXPECT_EQ (checker->getNumThreads(), 3);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto start = std::chrono::steady_clock::now();
    checker.reset();
    const auto joinMs =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (countThreads(), threadsBefore);
    for (auto& check : checks)
    {
        EXPECT_TRUE (check->hasFinished());
        EXPECT_TRUE (check->wasAborted());
        EXPECT_FALSE (check->isUpdateAvailable());
    }

    // Reported for the record; the bound that matters is that it is not the 3 s of the request.
    RecordProperty ("joinMilliseconds", static_cast<int> (joinMs));
    EXPECT_LT (joinMs, 2500) << "the join waited for the request to time out instead of aborting it";
}

TEST (UpdateCheck, AbortBeforeTheRequestStartsSkipsIt)
{
    UpdateCheck check;
    check.abort();
    check.run (UpdateSite::getQueryUrl ("http://127.0.0.1:1"));

    EXPECT_TRUE (check.hasFinished());
    EXPECT_FALSE (check.isUpdateAvailable());
}

TEST (UpdateCheck, FinishedThreadsAreJoinedAtTheNextStart)
{
    const int port = findFreePort();
    UpdateChecker checker;

    for (int i = 0; i < 5; ++i)
    {
        const auto check = checker.start ("http://127.0.0.1:" + juce::String (port));
        ASSERT_TRUE (waitUntil ([&] { return check->hasFinished(); }, checkEndsWithinMs));
    }

    // Only the last one can still be waiting to be joined.
    EXPECT_LE (checker.getNumThreads(), 1);
}

TEST (UpdateCheck, AddressesOfTheSite)
{
    EXPECT_EQ (UpdateSite::getBaseUrl(), juce::String ("https://") + GLIMMERBOX_EXPECTED_UPDATE_HOST);
    EXPECT_EQ (UpdateSite::getQueryUrl ("https://host.example").toString (true),
               juce::String ("https://host.example/glimmerbox_update.php?v=1.0.5"));
    EXPECT_EQ (UpdateSite::getHomePageUrl ("https://host.example").toString (true),
               juce::String ("https://host.example/"));
}
} // namespace

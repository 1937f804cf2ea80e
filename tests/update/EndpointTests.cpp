// The maker's endpoint (server/glimmerbox_update.php) as PHP's built-in server runs it: the status
// for each kind of query, and that nothing of the query comes back in the answer.

#include "TestServers.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace UpdateTests;

// One row of the table: the version the server publishes, the query string sent to it, the status
// the answer must carry, and an optional fragment that the body must not contain.
struct EndpointCase
{
    const char* name;
    const char* published;
    const char* query; // as sent, already URL-encoded
    int expectedStatus;
    const char* mustNotEcho; // text that the body must not contain, or nullptr
};

// Prints only the row's name, so a failing case is reported by that name.
std::ostream& operator<< (std::ostream& stream, const EndpointCase& c) { return stream << c.name; }

// "1." repeated 5000 times plus "0" makes a version of 10001 characters with 5001 numeric parts.
// It is the query of the VeryLong row, and every row checks that its first 40 characters never
// come back in a body.
const juce::String longVersion = juce::String::repeatedString ("1.", 5000) + "0";
const juce::String longDigits = juce::String::repeatedString ("9", 10);

const EndpointCase endpointCases[] = {
    { "Older", "1.0.5", "v=1.0.4", 202, nullptr },
    { "Equal", "1.0.5", "v=1.0.5", 200, nullptr },
    { "Newer", "1.0.5", "v=1.0.6", 200, nullptr },
    { "OlderMajor", "1.0.5", "v=0.9.99", 202, nullptr },
    { "NumericNotTextual", "1.0.10", "v=1.0.9", 202, nullptr },
    { "NumericNotTextualEqual", "1.0.10", "v=1.0.10", 200, nullptr },
    { "NumericNotTextualReverse", "1.0.9", "v=1.0.10", 200, nullptr },
    { "MissingPartsAreZero", "1.0.5", "v=1.0", 202, nullptr },
    { "MissingPartsEqual", "1.0.0", "v=1", 200, nullptr },
    { "FourParts", "1.0.5", "v=1.0.5.1", 200, nullptr },
    { "Missing", "1.0.5", "", 400, nullptr },
    { "OtherParameterOnly", "1.0.5", "w=1.0.4", 400, nullptr },
    { "Empty", "1.0.5", "v=", 400, nullptr },
    { "Garbage", "1.0.5", "v=banana", 400, "banana" },
    { "DoubleDot", "1.0.5", "v=1..0", 400, nullptr },
    { "Negative", "1.0.5", "v=-1.0.0", 400, nullptr },
    { "TrailingNewline", "1.0.5", "v=1.0.4%0A", 400, nullptr },
    { "FiveParts", "1.0.5", "v=1.0.5.0.0", 400, nullptr },
    { "PartTooLong", "1.0.5", "v=9999999999", 400, nullptr },
    { "VeryLong", "1.0.5", nullptr, 400, nullptr }, // query built from longVersion below
    { "ArrayParameter", "1.0.5", "v[]=1.0.4", 400, nullptr },
    { "ScriptInjection", "1.0.5", "v=%3Cscript%3Ealert(1)%3C%2Fscript%3E", 400, "<script" },
    { "HtmlInjection", "1.0.5", "v=1.0.4%22%3E%3Cb%3Ebold", 400, "<b>" },
    { "VersionThenMarkup", "1.0.5", "v=1.0.4%3Cimg%20src%3Dx%3E", 400, "<img" },
};

class EndpointAnswers : public testing::TestWithParam<EndpointCase>
{
protected:
    // The servers outlive each test object and are released once, after the last case of the
    // suite.
    static void TearDownTestSuite() { servers.clear(); }

    // One server per published version, started on first use.
    static PhpServer& serverPublishing (const juce::String& version)
    {
        // operator[] inserts a null pointer for a version not seen before, so a server starts only
        // on the first row that publishes that version. Four servers serve the table: 1.0.5,
        // 1.0.10, 1.0.9 and 1.0.0.
        auto& server = servers[version.toStdString()];
        if (server == nullptr)
            server = std::make_unique<PhpServer> (version);
        return *server;
    }

    // Static, because gtest builds a new fixture object for every row.
    static std::map<std::string, std::unique_ptr<PhpServer>> servers;
};

std::map<std::string, std::unique_ptr<PhpServer>> EndpointAnswers::servers;

TEST_P (EndpointAnswers, StatusAndNoEcho)
{
    const auto& c = GetParam();
    auto& server = serverPublishing (c.published);
    ASSERT_TRUE (server.isRunning()) << "php -S did not start";

    // A null query in the row selects the VeryLong case, "v=" followed by longVersion.
    const juce::String query = c.query != nullptr ? juce::String (c.query) : "v=" + longVersion;
    // For the Missing row the query is empty, so no "?" is appended and the script receives no
    // parameters at all.
    const juce::URL url (server.getBaseUrl() + "/glimmerbox_update.php" + (query.isEmpty() ? "" : "?" + query));

    int status = 0;
    // inAddress keeps the already encoded query in the URL as written. withStatusCode has the HTTP
    // status stored in status, which stays 0 if none arrives.
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (5000)
                                                   .withStatusCode (&status));
    // Stops the case before the body is read through a null stream.
    ASSERT_NE (stream, nullptr);
    const auto body = stream->readEntireStreamAsString();

    // The body is attached to the failure message to show what the script answered.
    EXPECT_EQ (status, c.expectedStatus) << body;
    if (c.mustNotEcho != nullptr)
    {
        // The match ignores case, so an echo such as "BANANA" or "<SCRIPT" also fails.
        EXPECT_FALSE (body.containsIgnoreCase (c.mustNotEcho)) << body;
    }
    // Checked for every row, not only VeryLong.
    EXPECT_FALSE (body.contains (longVersion.substring (0, 40)));
}

// The test names come from the rows' names, which gtest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Queries, EndpointAnswers, testing::ValuesIn (endpointCases),
                          [] (const testing::TestParamInfo<EndpointCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });
} // namespace

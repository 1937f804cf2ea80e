// The servers these tests start end with the test process that started them, however it ends: a
// test that dies must not leave a server listening. The test runs itself again as a child test
// process that starts a server and then dies; this process watches the server's port and looks
// for any process still running with the server's command line.

#include "TestServers.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
using namespace UpdateTests;

const char* const roleVariable = "GLIMMERBOX_SERVER_LIFETIME_END";
const char* const folderVariable = "GLIMMERBOX_SERVER_LIFETIME_FOLDER";

struct EndCase
{
    const char* name;
    const char* end; // how the child test process ends
};

std::ostream& operator<< (std::ostream& stream, const EndCase& c) { return stream << c.name; }

const EndCase endCases[] = {
    // From outside: a crash, the OOM killer or a test runner's timeout.
    { "Killed", "kill" },
    // exit() with the server still on the stack, as Xlib's default error handler ends a program.
    { "ExitsFromAnErrorHandler", "exit" },
};

// Process ids of every running process that has `argument` among its command line's arguments.
juce::StringArray processesWithArgument (const juce::String& argument)
{
    const auto wanted = argument.toStdString();
    juce::StringArray found;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName();
        if (! pid.containsOnly ("0123456789"))
            continue;

        // The arguments, each ended by a NUL; empty once the process has ended.
        juce::MemoryBlock commandLine;
        entry.getFile().getChildFile ("cmdline").loadFileAsData (commandLine);
        const std::string text (static_cast<const char*> (commandLine.getData()), commandLine.getSize());
        for (size_t start = 0; start < text.size();)
        {
            const auto end = std::min (text.find ('\0', start), text.size());
            if (text.compare (start, end - start, wanted) == 0)
            {
                found.add (pid);
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

juce::String serverArgument (int port) { return "127.0.0.1:" + juce::String (port); }

// The child's side: start a server, tell the parent its port, and wait for the parent's signal to
// end as `end` says (or for SIGKILL). Bounded, so that a lost parent never leaves it waiting.
void serveUntilEnded (const juce::String& end, const juce::File& folder)
{
    PhpServer server;
    ASSERT_TRUE (server.isRunning());

    const auto written = folder.getChildFile ("port.part");
    ASSERT_TRUE (written.replaceWithText (juce::String (server.getPort())));
    ASSERT_TRUE (written.moveFileTo (folder.getChildFile ("port")));

    const auto go = folder.getChildFile ("go");
    ASSERT_TRUE (waitUntil ([&] { return go.existsAsFile(); }, 60000)) << "the parent never said when to end";
    if (end == "exit")
        std::exit (1);
    waitUntil ([] { return false; }, 60000);
}

class ServerLifetime : public testing::TestWithParam<EndCase>
{
};

TEST_P (ServerLifetime, ServerEndsWithItsTestProcess)
{
    if (const char* end = std::getenv (roleVariable))
    {
        serveUntilEnded (end, juce::File (std::getenv (folderVariable)));
        return;
    }

    TemporaryDirectory folder;
    const auto childTemp = folder.getFile().getChildFile ("tmp");
    ASSERT_TRUE (childTemp.createDirectory());

    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ScopedChildProcess child;
    ASSERT_TRUE (child.start ({ "env", juce::String (roleVariable) + "=" + GetParam().end,
                                juce::String (folderVariable) + "=" + folder.getFile().getFullPathName(),
                                "TMPDIR=" + childTemp.getFullPathName(), self,
                                juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name() }));

    const auto portFile = folder.getFile().getChildFile ("port");
    ASSERT_TRUE (waitUntil ([&] { return portFile.existsAsFile() || ! child.isRunning(); }, 20000));
    ASSERT_TRUE (child.isRunning()) << "the child test process ended before its server ran (status "
                                    << child.getExitCode() << ")";
    const int port = portFile.loadFileAsString().getIntValue();
    ASSERT_TRUE (isAcceptingConnections (port));
    ASSERT_FALSE (processesWithArgument (serverArgument (port)).isEmpty())
        << "the server's process cannot be found by its command line";

    if (std::string (GetParam().end) == "kill")
        ::kill (child.getProcessId(), SIGKILL);
    else
        ASSERT_TRUE (folder.getFile().getChildFile ("go").create());
    ASSERT_TRUE (child.waitForExit (10000));
    EXPECT_NE (child.getExitCode(), 0);

    EXPECT_TRUE (waitUntil ([&] { return ! isAcceptingConnections (port); }, 3000))
        << "the server still accepts connections after its test process ended";
    EXPECT_TRUE (waitUntil ([&] { return processesWithArgument (serverArgument (port)).isEmpty(); }, 3000))
        << "still running with the server's command line: "
        << processesWithArgument (serverArgument (port)).joinIntoString (", ");

    // Whatever outlived it anyway is not left to the next test.
    for (const auto& pid : processesWithArgument (serverArgument (port)))
        ::kill (pid.getIntValue(), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P (Ends, ServerLifetime, testing::ValuesIn (endCases),
                          [] (const testing::TestParamInfo<EndCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });
} // namespace

// The update check over HTTPS, with certificate verification as the product has it (always on).
//
// The test makes its own certificate authority with openssl and runs itself again inside a private
// mount namespace (`unshare -m`, as root), where a copy of /etc/ssl/certs that includes that
// authority is bind-mounted over the real one. Only that child process trusts the test authority;
// the system's store is never touched, and libcurl ignores CURL_CA_BUNDLE and friends anyway.

#include "TestServers.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace
{
using namespace UpdateTests;

// Its presence marks the re-run inside the namespace, and its value carries the certificate
// directory to that run.
const char* const trustDirVariable = "GLIMMERBOX_UPDATE_TEST_TRUST_DIR";
// The child prints this only after all its checks have run. A child that exits 0 without running
// the test, for example because the filter matched nothing, therefore still fails the parent's
// check.
const char* const childRanMarker = "glimmerbox-https-checks-ran";

// exitCode starts at 1, so a result for a command that never started reads as a failure.
struct CommandResult
{
    bool started = false;
    juce::uint32 exitCode = 1;
    juce::String output;
};

// The whole output is read before the wait. A child still running after timeoutMs is killed, and
// its exit code is then taken as getExitCode reports it.
CommandResult runCommand (const juce::StringArray& arguments, int timeoutMs = 120000)
{
    CommandResult result;
    ScopedChildProcess process;
    result.started = process.start (arguments, ScopedChildProcess::Output::capture);
    if (! result.started)
        return result;

    result.output = process.readAllOutput();
    if (! process.waitForExit (timeoutMs))
        process.kill();
    result.exitCode = static_cast<juce::uint32> (process.getExitCode());
    return result;
}

// An HTTPS server (tls_server.py) answering every request with `mode`, or never ("silent").
class TlsServer
{
public:
    // tls_server.py writes the port it listens on into a file in a temporary directory. The
    // constructor waits up to 20 s for that file or for the process to end; port stays 0 if no
    // file appears.
    TlsServer (const juce::File& certificate, const juce::File& key, const juce::String& mode)
    {
        const auto portFile = directory.getFile().getChildFile ("port");
        process.start ({ "/usr/bin/python3", getTestSourceDirectory().getChildFile ("tls_server.py").getFullPathName(),
                         certificate.getFullPathName(), key.getFullPathName(), portFile.getFullPathName(), mode });
        if (waitUntil ([&] { return portFile.existsAsFile() || ! process.isRunning(); }, 20000))
            port = portFile.loadFileAsString().getIntValue();
    }

    // Requires both a port read from the file and a live process.
    bool isRunning() const { return port > 0 && process.isRunning(); }
    // The default host matches the IP in the certificate's subjectAltName. Passing "localhost"
    // reaches the same server under a name its certificate does not cover.
    juce::String getUrl (const juce::String& host = "127.0.0.1") const
    {
        return "https://" + host + ":" + juce::String (port);
    }

private:
    TemporaryDirectory directory;
    ScopedChildProcess process;
    int port = 0;
};

// Waits up to 20 s for the check to finish; a timeout is recorded as a failure, yet the result is
// still returned. The tests expect true only for a 202 from a server whose certificate verifies.
bool checkSite (const juce::String& baseUrl)
{
    UpdateChecker checker;
    const auto check = checker.start (baseUrl);
    EXPECT_TRUE (waitUntil ([&] { return check->hasFinished(); }, 20000));
    return check->isUpdateAvailable();
}

// Two authorities with a server certificate each for 127.0.0.1: "trusted" is added to the store in
// the namespace, "stranger" never is.
bool makeCertificates (const juce::File& directory, juce::String& log)
{
    const juce::String script = R"sh(
set -e
cd "$1"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
for name in trusted stranger; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=Glimmerbox test authority $name" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$name-ca.key" -out "$name-ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$name.key" -out "$name.csr" 2>/dev/null
    openssl x509 -req -in "$name.csr" -CA "$name-ca.pem" -CAkey "$name-ca.key" -CAcreateserial \
        -days 2 -extfile server.ext -out "$name.pem" 2>/dev/null
done
# The system's store plus the trusted authority, in both the bundle and the hashed folder.
cp -a /etc/ssl/certs store
cat trusted-ca.pem >> store/ca-certificates.crt
cp trusted-ca.pem store/glimmerbox-test-authority.pem
ln -s glimmerbox-test-authority.pem "store/$(openssl x509 -hash -noout -in trusted-ca.pem).0"
)sh";

    // "sh" fills $0, so the directory arrives in the script as $1.
    const auto result = runCommand ({ "/bin/sh", "-c", script, "sh", directory.getFullPathName() });
    log = result.output;
    return result.started && result.exitCode == 0;
}

void runChecksInsideNamespace (const juce::File& directory)
{
    // Mode "202" makes the server answer every request with status 202.
    TlsServer trusted (directory.getChildFile ("trusted.pem"), directory.getChildFile ("trusted.key"), "202");
    TlsServer stranger (directory.getChildFile ("stranger.pem"), directory.getChildFile ("stranger.key"), "202");
    ASSERT_TRUE (trusted.isRunning());
    ASSERT_TRUE (stranger.isRunning());

    EXPECT_TRUE (checkSite (trusted.getUrl())) << "a 202 over HTTPS from a trusted server";
    EXPECT_FALSE (checkSite (stranger.getUrl())) << "a certificate from an unknown authority was accepted";
    // Same trusted server, reached as localhost: the name check must refuse it even though the
    // chain verifies.
    EXPECT_FALSE (checkSite (trusted.getUrl ("localhost"))) << "a certificate for another name was accepted";

    std::cout << childRanMarker << std::endl;
}

// The same test plays two roles: with trustDirVariable set, it is the child inside the namespace
// and runs only the checks there.
TEST (UpdateCheckHttps, VerifiesCertificatesAgainstTheSystemStore)
{
    if (const char* trustDir = std::getenv (trustDirVariable))
    {
        runChecksInsideNamespace (juce::File (trustDir));
        return;
    }

    // unshare -m needs root here.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the test authority is trusted only inside a private mount namespace (unshare -m)";

    // A harmless run of true, used only to learn whether mount namespaces are allowed.
    const auto probe = runCommand ({ "unshare", "-m", "--propagation", "private", "true" });
    if (! probe.started || probe.exitCode != 0)
        GTEST_SKIP() << "unshare -m is not permitted here, so the test authority cannot be trusted "
                        "without touching the system's store: "
                     << probe.output;

    TemporaryDirectory directory;
    juce::String log;
    ASSERT_TRUE (makeCertificates (directory.getFile(), log)) << log;

    // Outside the namespace the test authority is unknown: verification refuses the server.
    {
        // The control case: here the trusted authority is not in the store, so a pass inside the
        // namespace can only come from the bind mount.
        TlsServer trusted (directory.getFile().getChildFile ("trusted.pem"),
                           directory.getFile().getChildFile ("trusted.key"), "202");
        ASSERT_TRUE (trusted.isRunning());
        EXPECT_FALSE (checkSite (trusted.getUrl())) << "the test authority is trusted outside the namespace";
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // $1 is the directory; after the bind mount, shift drops it and exec runs the remaining words:
    // env sets trustDirVariable and starts this binary, filtered to this one test.
    const juce::String inNamespace = R"sh(mount --bind "$1/store" /etc/ssl/certs && shift && exec "$@")sh";
    // --propagation private keeps the bind mount from reaching the parent's mount namespace.
    const auto child =
        runCommand ({ "unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c", inNamespace, "sh",
                      directory.getFile().getFullPathName(), "env",
                      juce::String (trustDirVariable) + "=" + directory.getFile().getFullPathName(), self,
                      "--gtest_filter=UpdateCheckHttps.VerifiesCertificatesAgainstTheSystemStore" });

    ASSERT_TRUE (child.started);
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    // A zero exit code alone would also come from a run that executed no test.
    EXPECT_TRUE (child.output.contains (childRanMarker)) << child.output;
}
} // namespace

#include "bryndle/installer/ConsolePrecheck.h"
#include "bryndle/installer/InstallerState.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    using Common::PXR::MessageRelay;
    using Installer::canConnectToOndra;
    using Installer::installerState;

    MessageRelay relayAt(int port, std::int32_t priority = 1)
    {
        return MessageRelay{ "127.0.0.1", std::to_string(port), "relayuser", "relaypass", priority, "id" };
    }

    std::string deadUrl()
    {
        return "http://127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort()) + "/";
    }

    class ConsolePrecheckTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            saved_ = installerState();
            installerState() = Installer::InstallerState{};
            ::unsetenv("PROXY_CREDENTIALS");
        }
        void TearDown() override
        {
            installerState() = saved_;
            ::unsetenv("PROXY_CREDENTIALS");
        }

        // Runs the check and returns what it printed.
        std::string check(const std::vector<MessageRelay>& relays, bool expected)
        {
            ::testing::internal::CaptureStdout();
            const bool result = canConnectToOndra(relays);
            auto printed = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, expected) << printed;
            return printed;
        }

        Installer::InstallerState saved_;
        TestSupport::HttpTestServer console_;
    };

    TEST_F(ConsolePrecheckTest, AnyHttpAnswerCountsAndADirectAttemptIsMadeOnce)
    {
        console_.on("GET", "/ondra", TestSupport::HttpReply::withStatus(404, "not here"));
        installerState().consoleUrl = console_.url("/ondra");
        EXPECT_EQ(check({}, true), "Attempting to connect to Tarvex Ondra\nSuccessfully verified connection to Tarvex Ondra\n");
        EXPECT_EQ(console_.requestCount(), 1u);
    }

    TEST_F(ConsolePrecheckTest, UnreachableConsoleFailsWithTheReasonInTheDebugLines)
    {
        installerState().consoleUrl = deadUrl();
        EXPECT_EQ(check({}, false), "Attempting to connect to Tarvex Ondra\n");

        installerState().debug = true;
        const auto printed = check({}, false);
        EXPECT_NE(printed.find("DEBUG: Set CURLOPT_NOPROXY to *\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("DEBUG: Failed to connect to Tarvex Ondra at " + installerState().consoleUrl +
                               " (cURL error is ["),
                  std::string::npos)
            << printed;
    }

    TEST_F(ConsolePrecheckTest, RelaysAreTriedInOrderBeforeTheStartupProxyAndDirect)
    {
        TestSupport::TinyproxyServer relay;
        installerState().consoleUrl = console_.url("/");
        installerState().startupProxy = "http://127.0.0.1:1";
        const int deadRelay = TestSupport::pickFreeLoopbackPort();
        const auto printed = check({ relayAt(deadRelay), relayAt(relay.port(), 2) }, true);
        EXPECT_EQ(printed,
                  "Attempting to connect to Tarvex Ondra\n"
                  "Successfully verified connection to Tarvex Ondra via Message Relay: 127.0.0.1:" +
                      std::to_string(relay.port()) + "\n");
        ASSERT_EQ(relay.requestLines().size(), 1u);
        EXPECT_EQ(relay.requestLines()[0].rfind("GET " + console_.url("/"), 0), 0u) << relay.requestLines()[0];
    }

    TEST_F(ConsolePrecheckTest, ProxyCredentialsAuthenticateProxyAttemptsAndAreNeverPrinted)
    {
        TestSupport::TinyproxyServer proxy(TestSupport::TinyproxyOptions{ "proxyuser", "s3cret-pw" });
        // Over TLS the proxy's refusal of the tunnel fails the attempt (a plain-HTTP refusal
        // would itself be an answer).
        TestSupport::HttpsTestServer console;
        installerState().consoleUrl = console.url("/");
        installerState().precheckCaFile = TestSupport::TestPki::shared().caPath();
        installerState().debug = true;

        // Without credentials the proxy refuses, and the direct attempt (no credentials) works.
        auto printed = check({ relayAt(proxy.port()) }, true);
        EXPECT_NE(printed.find("Successfully verified connection to Tarvex Ondra\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("via Message Relay"), std::string::npos) << printed;

        ::setenv("PROXY_CREDENTIALS", "proxyuser:s3cret-pw", 1);
        printed = check({ relayAt(proxy.port()) }, true);
        EXPECT_NE(printed.find("via Message Relay: 127.0.0.1:" + std::to_string(proxy.port())), std::string::npos) << printed;
        EXPECT_NE(printed.find("DEBUG: Set CURLOPT_PROXYUSERPWD\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("s3cret-pw"), std::string::npos) << printed;

        // Credentials inside the start-up proxy's URL are used but shown masked.
        ::unsetenv("PROXY_CREDENTIALS");
        installerState().startupProxy = "http://proxyuser:s3cret-pw@127.0.0.1:" + std::to_string(proxy.port());
        printed = check({}, true);
        EXPECT_NE(printed.find("Successfully verified connection to Tarvex Ondra via proxy: http://***@127.0.0.1:"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("s3cret-pw"), std::string::npos) << printed;
    }

    // Whatever the password holds, the DEBUG lines show the proxy without it.
    TEST_F(ConsolePrecheckTest, StartupProxyPasswordIsMaskedInTheDebugLines)
    {
        installerState().consoleUrl = deadUrl();
        installerState().debug = true;
        const std::string hostAndPort = "127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort());
        for (const std::string password : { "s3cr/t", "s3cr?t", "s3cr#t", "s3cr@t", "s3cr%2Ft", "s3cr t" })
        {
            installerState().startupProxy = "http://proxyuser:" + password + "@" + hostAndPort;
            const auto printed = check({}, false);
            EXPECT_NE(printed.find("DEBUG: Checking we can connect to Tarvex Ondra (at " + installerState().consoleUrl +
                                   " via http://***@" + hostAndPort + ")\n"),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find("DEBUG: Set CURLOPT_PROXY to: http://***@" + hostAndPort + "\n"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("s3cr"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("proxyuser"), std::string::npos) << printed;
        }
    }

    TEST_F(ConsolePrecheckTest, StartupProxyFallsBackToDirectWithAWarning)
    {
        installerState().consoleUrl = console_.url("/");
        installerState().startupProxy = "http://127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort());
        EXPECT_EQ(check({}, true),
                  "Attempting to connect to Tarvex Ondra\nWARN: Could not connect using proxy\n"
                  "Successfully verified connection to Tarvex Ondra\n");

        // Present but empty at start-up: the proxy attempt is a direct one.
        installerState().startupProxy = "";
        EXPECT_EQ(check({}, true),
                  "Attempting to connect to Tarvex Ondra\nSuccessfully verified connection to Tarvex Ondra via proxy: \n");
    }

    TEST_F(ConsolePrecheckTest, LargePagesCountAsReachable)
    {
        const std::size_t fits = Installer::PrecheckBufferSize - 1;
        console_.on("GET", "/fits", TestSupport::HttpReply::ok(std::string(fits, 'a')));
        console_.on("GET", "/large", TestSupport::HttpReply::ok(std::string(fits + 1, 'b')));
        console_.on("GET", "/huge", TestSupport::HttpReply::ok(std::string(1 << 20, 'c')));
        installerState().debug = true;
        for (const std::string path : { "/fits", "/large", "/huge", "/fits" })
        {
            installerState().consoleUrl = console_.url(path);
            const auto printed = check({}, true);
            EXPECT_EQ(printed.find("larger than buffer") != std::string::npos, path != "/fits") << path << printed;
        }
    }

    TEST_F(ConsolePrecheckTest, TlsPeerIsVerified)
    {
        TestSupport::HttpsTestServer console;
        installerState().consoleUrl = console.url("/");
        installerState().precheckCaFile = TestSupport::TestPki::shared().caPath();
        check({}, true);

        installerState().precheckCaFile = TestSupport::TestPki::shared().path("other-root.crt");
        check({}, false);
    }
} // namespace

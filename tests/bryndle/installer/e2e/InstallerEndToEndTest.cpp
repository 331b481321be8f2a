/*
 * Runs the installer as a separate process against the fixture's loopback console, pre-check and
 * metadata services, then checks its exit, its output and the files it leaves under tree_. Each
 * test calls run with the credentials file, a registration token and the console URL, plus
 * optional arguments and environment variables. The outcome carries whether the process exited,
 * its exit code and its standard output and error. Tests cover a full registration,
 * deregistration, a proxy, a message relay and a CR LF credentials file, and several check that
 * secrets never reach the output.
 */
#include "InstallerEndToEndFixture.h"

namespace
{
    using namespace InstallerEndToEnd;

    TEST_F(InstallerEndToEndTest, RegistersFetchesThePolicyAndWritesItsFiles)
    {
        const auto outcome = run({ credentials_, "reg-token", consoleUrl(), "--customer-token", "cust-token", "--products", "all" });
        // Asserting a normal exit first stops the test with the run's output if the process was
        // killed, before an exit code that means nothing is compared.
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

        // The document the downloader reads, as protobuf's own parser sees it.
        const auto reading = TestSupport::readUpdateConfigWithProtobuf(work("update_config.json"));
        // A non-const copy is taken because nlohmann's non-const operator[] yields null for a
        // missing key, so an absent field fails the EXPECT instead of tripping the const
        // accessor's assertion.
        auto settings = reading.message;
        EXPECT_EQ(settings["JWToken"], "jwt-abc");
        EXPECT_EQ(settings["tenantId"], "ten-1");
        EXPECT_EQ(settings["deviceId"], "dev-1");
        EXPECT_EQ(settings["updateCacheCertPath"], work("installer/uc_certs.crt"));
        EXPECT_EQ(settings["primarySubscription"]["rigidName"], "Wendra-Base") << settings.dump(2);
        EXPECT_EQ(settings["features"], nlohmann::json::array({ "CORE" }));
        EXPECT_EQ(settings["proxy"]["url"], "http://127.0.0.2:3128");
        // Only the policy proxy's user name is stored here; its password is checked at the end to
        // be absent from standard output.
        EXPECT_EQ(settings["proxy"]["credential"]["username"], PolicyProxyUser);
        EXPECT_EQ(settings["updateCache"], nlohmann::json::array({ "127.0.0.3:8191" }));
        EXPECT_EQ(settings["messageRelay"], nlohmann::json::array({ "127.0.0.3:8190" }));
        EXPECT_EQ(tree_.readFile("work/installer/uc_certs.crt"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");
        // Each relay gets its own numbered key=value lines; the policy's gateway gw-1 is the first
        // and only entry here.
        EXPECT_EQ(tree_.readFile("work/pxr_policy.config"),
                  "message_relay_address1=127.0.0.3\nmessage_relay_id1=gw-1\nmessage_relay_port1=8190\nmessage_relay_priority1=1\n");
        // The registration's status document carries what the (loopback) metadata service said.
        const auto registrations = console_.requests();
        const auto registration = std::find_if(registrations.begin(), registrations.end(), [](const auto& request) {
            return request.path == "/tarvex/management/ep/register";
        });
        ASSERT_NE(registration, registrations.end());
        // The instance id comes from the loopback cloud metadata service and must appear in the
        // registration's XML body.
        EXPECT_NE(registration->body.find("<instanceId>i-0e2e</instanceId>"), std::string::npos) << registration->body;
        for (const std::string file : { "update_config.json", "pxr.config", "pxrPolicy.config", "pxr_policy.config" })
        {
            // 0600 is octal for owner read and write only; each of these files holds a token, a
            // password or a JWT.
            EXPECT_EQ(modeOf(work(file)), 0600u) << file;
        }
        EXPECT_EQ(tree_.readFile("install/base/pxr/policy/chunk-1"), policy_.dump());
        const auto pxrConfig = tree_.readFile("work/pxr.config");
        // Secrets are split between files: pxr.config gets only the deployment token, while the
        // endpoint password and JWT must go only to pxrPolicy.config.
        EXPECT_NE(pxrConfig.find("PXRToken=deploy-token\n"), std::string::npos) << pxrConfig;
        EXPECT_EQ(pxrConfig.find("endpoint-secret"), std::string::npos) << pxrConfig;
        EXPECT_EQ(pxrConfig.find("jwt-abc"), std::string::npos) << pxrConfig;
        const auto policyConfig = tree_.readFile("work/pxrPolicy.config");
        EXPECT_NE(policyConfig.find("PXRPassword=endpoint-secret\n"), std::string::npos) << policyConfig;
        EXPECT_NE(policyConfig.find("jwt_token=jwt-abc\n"), std::string::npos) << policyConfig;
        // A direct connection leaves every used flag false and the URL empty.
        EXPECT_EQ(tree_.readFile("tmp/registration_comms_check.ini"),
                  "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n");
        // Nothing secret on the console.
        for (const std::string secret : { "endpoint-secret", "jwt-abc", "deploy-token", "cust-token", PolicyProxyPassword.c_str() })
        {
            EXPECT_EQ(outcome.out.find(secret), std::string::npos) << secret;
        }
    }

    TEST_F(InstallerEndToEndTest, DeregistrationEndsTheRun)
    {
        // A pre-existing pxr.config with an id stands for a registered endpoint; deregistration
        // must rewrite it to ask for re-registration and write no update configuration.
        tree_.writeFile("install/base/etc/pxr.config", "PXRID=endpoint-1\n");
        const auto outcome = run({ credentials_, "--deregister" });
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        EXPECT_NE(tree_.readFile("install/base/etc/pxr.config").find("reregister"), std::string::npos);
        EXPECT_FALSE(fs::exists(work("update_config.json")));
    }

    TEST_F(InstallerEndToEndTest, RegistersThroughAProxy)
    {
        // The proxy demands the credentials pu and pp, which reach the installer only through
        // https_proxy.
        TestSupport::TinyproxyServer proxy(TestSupport::TinyproxyOptions{ "pu", "pp" });
        const auto outcome = run({ credentials_, "t", consoleUrl() },
                                 { { "https_proxy", "http://pu:pp@" + proxy.hostAndPort() } });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        // "pp@" would appear only if the proxy URL were printed with its password.
        EXPECT_EQ(outcome.out.find("pp@"), std::string::npos) << outcome.out;
        const auto settings = nlohmann::json::parse(tree_.readFile("work/update_config.json"));
        // The stored URL drops the credentials, and the user name is kept in its own field.
        EXPECT_EQ(settings["proxy"]["url"], "http://" + proxy.hostAndPort());
        EXPECT_EQ(settings["proxy"]["credential"]["username"], "pu");
        EXPECT_NE(tree_.readFile("tmp/registration_comms_check.ini").find("usedProxy = true"), std::string::npos);
    }

    // The installer logs on its standard output. At DEBUG no password of a proxy URL (the
    // start-up proxy's, whatever it holds, or the policy proxy's) and no fixed-version token
    // shows there, while the start-up proxy still takes registration through a real proxy.
    TEST_F(InstallerEndToEndTest, NoProxyPasswordOrTokenReachesTheDebugOutput)
    {
        TestSupport::TinyproxyServer proxy;
        auto policy = consolePolicy();
        // Both passwords hold "/", and the start-up one also "?" and "#", characters that also
        // delimit URL parts, so masking is tested on awkward values; each contains "s3cr", which
        // the loop below searches for.
        policy["proxy"]["url"] = "http://policyuser:Policy-s3cr/t@127.0.0.2:3128";
        policy["updating_fixedVersion"] = { { "name", "LTS" }, { "token", "pvx-s3cret" } };
        console_.on("POST", ChunksPath,
                    HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy } } } } }.dump()));

        const auto outcome = run({ credentials_, "t", consoleUrl() },
                                 { { "DEBUG_BRYNDLE", "1" }, { "https_proxy", "http://proxyuser:Url-s3cr/t?#x@" + proxy.hostAndPort() } });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        const auto lines = proxy.requestLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            // rfind at position 0 is a prefix test: some request line must open a CONNECT tunnel
            // to the console's port, proving registration really went through the proxy.
            return line.rfind("CONNECT 127.0.0.1:" + std::to_string(console_.port()), 0) == 0;
        })) << proxy.log();
        // The lines that carry the proxy, the policy and the settings were written.
        for (const std::string& line : std::vector<std::string>{ "DEBUG: Set CURLOPT_PROXY to: http://***@" + proxy.hostAndPort() + "\n",
                                                                "Received chunkId", "http://***@127.0.0.2:3128",
                                                                "DEBUG: Writing to update config: " })
        {
            // The masked "***@" forms must be present, which shows the lines were logged with the
            // password hidden rather than left out.
            EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
        }
        for (const std::string secret : { "s3cr", "pvx-s3cret", PolicyProxyPassword.c_str() })
        {
            EXPECT_EQ(outcome.out.find(secret), std::string::npos) << secret << "\n" << outcome.out;
            // Standard error is checked too, unlike in the first test.
            EXPECT_EQ(outcome.err.find(secret), std::string::npos) << secret << "\n" << outcome.err;
        }
    }

    TEST_F(InstallerEndToEndTest, RegistersThroughAMessageRelay)
    {
        TestSupport::TinyproxyServer relay;
        // An entry is host:port, priority and id, separated by commas.
        const auto relayEntry = relay.hostAndPort() + ",1,relay-1";
        // The same relay is put in the credentials file so that the pre-check and the policy files
        // both see it.
        tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\nMESSAGE_RELAYS=" + relayEntry + "\n");
        const auto outcome = run({ credentials_, "t", consoleUrl(), "--message-relay", relayEntry });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

        EXPECT_NE(outcome.out.find("Successfully verified connection to Tarvex Ondra via Message Relay: " + relay.hostAndPort()),
                  std::string::npos)
            << outcome.out;
        // The pre-check's GET and the tunnels of the console requests all went through it.
        const auto lines = relay.requestLines();
        // A proxy receives a plain-HTTP request with its absolute URL, so the pre-check's GET line
        // starts with the full pre-check URL.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind("GET " + precheck_.url("/"), 0) == 0; }))
            << relay.log();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.rfind("CONNECT 127.0.0.1:" + std::to_string(console_.port()), 0) == 0;
        })) << relay.log();

        EXPECT_EQ(tree_.readFile("tmp/registration_comms_check.ini"),
                  "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = true\nproxyOrMessageRelayURL = " +
                      relay.hostAndPort() + "\n");
        const auto settings = nlohmann::json::parse(tree_.readFile("work/update_config.json"));
        EXPECT_EQ(settings["proxy"]["url"], relay.hostAndPort());
        // The credentials file's relay first, then the policy's gateway.
        EXPECT_EQ(settings["messageRelay"], nlohmann::json::array({ relay.hostAndPort(), "127.0.0.3:8190" }));
        const auto relayOptions = tree_.readFile("work/pxr_policy.config");
        // The relay's file entry is numbered 1 and holds only the host, with the policy's gateway
        // numbered 2.
        EXPECT_NE(relayOptions.find("message_relay_address1=127.0.0.1\nmessage_relay_address2=127.0.0.3\n"), std::string::npos)
            << relayOptions;
        EXPECT_NE(relayOptions.find("message_relay_id1=relay-1\n"), std::string::npos) << relayOptions;
        // pxr.config records the relay the run connected through.
        EXPECT_NE(tree_.readFile("work/pxr.config").find("pxrConnectedProxy=" + relay.hostAndPort() + "\n"), std::string::npos);
    }

    // A credentials file saved on another system: CR LF line ends are ordinary.
    TEST_F(InstallerEndToEndTest, CredentialsFileWithCrLfLineEnds)
    {
        // A free port has no listener, so the relay fails and the pre-check falls back to the
        // direct way.
        const auto deadRelay = "127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort());
        tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\r\nMESSAGE_RELAYS=" + deadRelay + ",1,relay-1\r\n");
        const auto outcome = run({ credentials_, "t", consoleUrl() });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        // The line ends right after the service name, with no "via Message Relay", so the
        // connection was direct.
        EXPECT_NE(outcome.out.find("Successfully verified connection to Tarvex Ondra\n"), std::string::npos) << outcome.out;
        const auto relayOptions = tree_.readFile("work/pxr_policy.config");
        // The dead relay is still written as entry 1, its id read without the trailing CR.
        EXPECT_NE(relayOptions.find("message_relay_id1=relay-1\nmessage_relay_id2=gw-1\n"), std::string::npos) << relayOptions;
        // No CR from the credentials file survives into the written options.
        EXPECT_EQ(relayOptions.find('\r'), std::string::npos);
    }
} // namespace

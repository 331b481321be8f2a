/*
 * Checks OndraRegistration::processCommandLineOptions and proxyEnvironmentIsUsable.
 * processCommandLineOptions turns the registration arguments and environment into a ConfigOptions
 * of key-value config and message relays. FakeEnvironment serves variables from a map, and each
 * test gets a scoped install root so that the CA override marker file exists only when a test
 * writes it. Unusable arguments and values holding line breaks give an empty ConfigOptions and one
 * error that names the option, never its value. The other tests pin option spelling, escaping,
 * proxy and credential precedence, the CA override gate and relay sorting.
 */
#include "OndraRegistrationMain/CommandLineOptions.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/ObfuscationImpl/Obfuscate.h"
#include "Common/PXR/MessageRelay.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Config = std::map<std::string, std::string>;

    class FakeEnvironment : public OSUtilities::ISystemUtils
    {
    public:
        explicit FakeEnvironment(Config variables = {}) : variables_(std::move(variables)) {}
        // Unknown names read as the empty string, so the code under test cannot tell an unset
        // variable from an empty one.
        std::string getEnvironmentVariable(const std::string& name) const override
        {
            const auto found = variables_.find(name);
            return found == variables_.end() ? "" : found->second;
        }

    private:
        Config variables_;
    };

    ConfigOptions parse(const std::vector<std::string>& arguments, Config environment = {})
    {
        return OndraRegistration::processCommandLineOptions(arguments, std::make_shared<FakeEnvironment>(std::move(environment)));
    }

    // The keys every accepted registration command line gets.
    Config baseKeys(Config extra)
    {
        // These eight keys come with every accepted command line and stay empty unless given; the
        // extra entries override or add to them.
        Config config{ { "PXRToken", "TOKEN" }, { "PXRURL", "https://console" }, { "PXRID", "" },
                       { "PXRPassword", "" },   { "productVersion", "" },         { "proxy", "" },
                       { "proxyUsername", "" }, { "proxyPassword", "" } };
        for (auto& [key, value] : extra)
        {
            config[key] = value;
        }
        return config;
    }

    class CommandLineOptionsTest : public ::testing::Test
    {
    protected:
        TestSupport::ScopedInstallRoot root_; // no CA override marker unless a test writes it
    };

    TEST_F(CommandLineOptionsTest, UnusableArgumentsGiveAnEmptyRecordAndTheirError)
    {
        // One message covers both zero and one positional argument.
        const std::string insufficient =
            "Insufficient positional arguments given. Expecting 2: PXR Token, PXR URL or expecting 1: --deregister";
        const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
            { {}, insufficient },
            { { "TOKEN" }, insufficient },
            { { "--deregister", "extra" }, "Expecting PXR Token, found optional argument: --deregister" },
            { { "TOKEN", "--products=all" }, "Expecting PXR URL, found optional argument: --products=all" },
        };
        for (const auto& [arguments, error] : cases)
        {
            TestSupport::LogCapture logs;
            // Each rejected command line yields a fully empty ConfigOptions, not a partial one.
            EXPECT_EQ(parse(arguments), ConfigOptions{});
            EXPECT_TRUE(logs.has("register_ondra", log4cplus::ERROR_LOG_LEVEL, error)) << logs.dump();
        }
    }

    TEST_F(CommandLineOptionsTest, DeregisterAloneIsTheOnlyOption)
    {
        // Only the deregister key is set, and none of the eight base keys appear.
        EXPECT_EQ(parse({ "--deregister" }), (ConfigOptions{ {}, { { "deregister", "true" } } }));
    }

    TEST_F(CommandLineOptionsTest, OptionsFillTheirKeys)
    {
        // Each option takes its value in one spelling only. Group takes it after =, customer-token
        // and version take the next argument, and products accepts both; the other spelling adds
        // nothing. Ids keep the text after the first =, turn a line feed into backslash-n and
        // double a backslash. Unknown options are skipped.
        const std::vector<std::pair<std::vector<std::string>, Config>> cases{
            { { "--ondra-group=G1" }, { { "ondraGroup", "G1" } } },
            { { "--group=" }, { { "ondraGroup", "" } } },
            { { "--group" }, {} },
            { { "--customer-token", "CT" }, { { "customerToken", "CT" } } },
            { { "--customer-token=CT" }, {} },
            { { "--products=a,b" }, { { "products", "a,b" } } },
            { { "--products", "x" }, { { "products", "x" } } },
            { { "--version", "2.0" }, { { "versionNumber", "2.0" } } },
            { { "--version=2.0" }, {} },
            { { "--lumor-host-id=h=1" }, { { "lumor_host_id", "h=1" } } },
            { { "--lumor-tenant-id=t\n1" }, { { "lumor_tenant_id", "t\\n1" } } },
            { { "--ostrel-domain-id=d\\1" }, { { "ostrel_domain_id", "d\\\\1" } } },
            { { "--ostrel-agent-id=a" }, { { "ostrel_agent_id", "a" } } },
            { { "--skip-lumor-tenant-id-check" }, { { "skip-lumor-tenant-id-check", "true" } } },
            { { "--unknown", "--version", "3" }, { { "versionNumber", "3" } } },
            // An option whose value is missing ends the scan, keeping what was read.
            { { "--version", "1", "--products" }, { { "versionNumber", "1" } } },
            { { "--customer-token" }, {} },
            { { "--customer-token", "A", "--customer-token" }, { { "customerToken", "A" } } },
        };
        for (const auto& [options, expected] : cases)
        {
            // Token and URL come first, since they are the positional arguments.
            std::vector<std::string> arguments{ "TOKEN", "https://console" };
            arguments.insert(arguments.end(), options.begin(), options.end());
            EXPECT_EQ(parse(arguments).config, baseKeys(expected)) << options.front();
        }
    }

    // Every value may end up in a key=value file: one with a line break is refused before
    // anything is sent, naming the option and never the value.
    TEST_F(CommandLineOptionsTest, ValuesHoldingALineBreakAreRefused)
    {
        struct Case
        {
            std::vector<std::string> arguments;
            Config environment;
            std::string option;
        };
        const std::vector<Case> cases{
            { { "TOKEN\r\n", "https://console" }, {}, "PXRToken" },
            { { "TOKEN", "https://console\r" }, {}, "PXRURL" },
            { { "TOKEN", "https://console", "--group=a\nb" }, {}, "ondraGroup" },
            { { "TOKEN", "https://console", "--customer-token", "secret-c\r" }, {}, "customerToken" },
            { { "TOKEN", "https://console", "--products", "a\nb" }, {}, "products" },
            { { "TOKEN", "https://console", "--version", "2\n" }, {}, "versionNumber" },
            { { "TOKEN", "https://console", "--proxy-credentials", "u:secret-p\nx" }, {}, "proxyPassword" },
            { { "TOKEN", "https://console" }, { { "PROXY_CREDENTIALS", "u\r:pw" } }, "proxyUsername" },
            { { "TOKEN", "https://console" }, { { "https_proxy", "http://p:3128\nX-Injected: yes" } }, "proxy" },
            { { "TOKEN", "https://console", "--message-relay", "r:1,1,R\n" }, {}, "--message-relay" },
        };
        for (const auto& c : cases)
        {
            TestSupport::LogCapture logs;
            EXPECT_EQ(parse(c.arguments, c.environment), ConfigOptions{}) << c.option;
            const auto refused = logs.find("register_ondra", log4cplus::ERROR_LOG_LEVEL, "Option " + c.option + " holds a line break");
            EXPECT_EQ(refused.size(), 1u) << logs.dump();
            // The values carry the word secret, so any echo of them in the log is caught.
            EXPECT_EQ(logs.dump().find("secret"), std::string::npos) << logs.dump();
        }
        // Escaped ids and a URL cut at its line feed carry no line break.
        EXPECT_NE(parse({ "TOKEN", "https://console\nmore", "--lumor-host-id=h\r\n1" }), ConfigOptions{});
    }

    // The pre-check and the registration put these variables into their requests to a proxy
    // as they are: a control character anywhere is refused, naming the variable, never the value.
    TEST_F(CommandLineOptionsTest, ProxyVariablesHoldingAControlCharacterAreRefused)
    {
        // Each of the four variables is tried with five control characters: CR LF, tab, 0x01,
        // escape and 0x7f. That gives 20 refused cases beside the two usable ones.
        const std::vector<std::string> names{ "PROXY_CREDENTIALS", "https_proxy", "HTTPS_PROXY", "http_proxy" };
        std::vector<std::pair<Config, std::string>> cases{
            { {}, "" },
            { { { "PROXY_CREDENTIALS", "user:pass word\xc3\xa9~" }, { "https_proxy", "http://u:p@127.0.0.1:3128/" } }, "" },
        };
        for (const auto& name : names)
        {
            for (const std::string control : { "\r\n", "\t", "\x01", "\x1b", "\x7f" })
            {
                cases.push_back({ { { name, "user" + control + "X-Injected: secret-value" } }, name });
            }
        }
        for (const auto& [environment, refused] : cases)
        {
            TestSupport::LogCapture logs;
            EXPECT_EQ(OndraRegistration::proxyEnvironmentIsUsable(std::make_shared<FakeEnvironment>(environment)), refused.empty())
                << refused;
            const auto errors = logs.find("register_ondra", log4cplus::ERROR_LOG_LEVEL, "");
            if (refused.empty())
            {
                EXPECT_TRUE(errors.empty()) << logs.dump();
                continue;
            }
            EXPECT_EQ(logs.find("register_ondra", log4cplus::ERROR_LOG_LEVEL,
                                "Environment variable " + refused + " holds a control character")
                          .size(),
                      1u)
                << logs.dump();
            // For each refused case, the refusal is the only error logged.
            EXPECT_EQ(errors.size(), 1u) << logs.dump();
            EXPECT_FALSE(logs.containsText("secret-value") || logs.containsText("X-Injected")) << logs.dump();
        }
    }

    TEST_F(CommandLineOptionsTest, UrlIsCutAtItsFirstLineFeed)
    {
        // Text after the first line feed is dropped, and an empty URL is kept empty rather than
        // refused.
        EXPECT_EQ(parse({ "TOKEN", "https://console\nmore" }).config["PXRURL"], "https://console");
        EXPECT_EQ(parse({ "TOKEN", "" }).config["PXRURL"], "");
    }

    TEST_F(CommandLineOptionsTest, ProxyCredentialsFromCommandLineOrEnvironment)
    {
        struct Case
        {
            std::vector<std::string> options;
            Config environment;
            std::string user, password; // expected; both empty: no credentials
            bool warned;
        };
        const std::vector<Case> cases{
            { { "--proxy-credentials", "u:pw1" }, {}, "u", "pw1", false },
            { { "--proxycredentials", "u:" }, {}, "u", "", false },
            { {}, { { "PROXY_CREDENTIALS", "eu:pw2" } }, "eu", "pw2", false },
            { { "--proxy-credentials", "u:pw1" }, { { "PROXY_CREDENTIALS", "eu:pw2" } }, "u", "pw1", false },
            { { "--proxy-credentials", "u:pw1:q" }, {}, "", "", true },
            { { "--proxy-credentials", "nocolonpw1" }, {}, "", "", true },
        };
        for (const auto& c : cases)
        {
            TestSupport::LogCapture logs;
            std::vector<std::string> arguments{ "TOKEN", "https://console" };
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            auto options = parse(arguments, c.environment);
            EXPECT_EQ(options.config["proxyUsername"], c.user);
            EXPECT_EQ(options.config["proxyPassword"], c.password);
            if (c.user.empty())
            {
                // No pxr_policy_proxy_credentials value exists when no user was parsed.
                EXPECT_FALSE(options.hasValue("pxr_policy_proxy_credentials"));
            }
            else
            {
                EXPECT_EQ(Common::ObfuscationImpl::QOBDeobfuscate(options.config["pxr_policy_proxy_credentials"]),
                          c.user + ":" + c.password);
            }
            EXPECT_EQ(logs.has("register_ondra", log4cplus::WARN_LOG_LEVEL,
                               "Unable to parse Proxy Credentials as they do not follow <username:password> format."),
                      c.warned);
            // The credentials themselves never reach a log.
            EXPECT_FALSE(logs.containsText("pw1") || logs.containsText("pw2")) << logs.dump();
        }
    }

    TEST_F(CommandLineOptionsTest, ProxyIsTheFirstNonEmptyProxyVariable)
    {
        // The order of precedence is https_proxy, HTTPS_PROXY, then http_proxy. An empty value is
        // skipped, so an empty https_proxy lets HTTPS_PROXY through.
        const std::vector<std::pair<Config, std::string>> cases{
            { {}, "" },
            { { { "http_proxy", "http://c:3" } }, "http://c:3" },
            { { { "HTTPS_PROXY", "http://b:2" }, { "http_proxy", "http://c:3" } }, "http://b:2" },
            { { { "https_proxy", "" }, { "HTTPS_PROXY", "http://b:2" } }, "http://b:2" },
            { { { "https_proxy", "http://a:1" }, { "HTTPS_PROXY", "http://b:2" } }, "http://a:1" },
        };
        for (const auto& [environment, expected] : cases)
        {
            auto options = parse({ "TOKEN", "https://console" }, environment);
            EXPECT_EQ(options.config.at("proxy"), expected);
        }
    }

    TEST_F(CommandLineOptionsTest, CaOverrideNeedsTheMarkerFileOrTheTestKey)
    {
        const std::string key = "tarvex-test-ca-override";
        // With the key pinned at 23 characters, the cut key has 22 and the extended one 24, so
        // both near misses test for an exact match.
        ASSERT_EQ(key.size(), 23u);
#ifdef TARVEX_TEST_SEAMS
        const bool keyOpensTheGate = true;
#else
        // In builds without the seams, the test key opens nothing.
        const bool keyOpensTheGate = false;
#endif
        const std::vector<std::pair<Config, bool>> cases{
            { { { "PXR_CA", "/ca.pem" } }, false },
            { { { "PXR_CA", "/ca.pem" }, { "ALLOW_OVERRIDE_PXR_CA", key } }, keyOpensTheGate },
            { { { "PXR_CA", "/ca.pem" }, { "ALLOW_OVERRIDE_PXR_CA", key.substr(1) } }, false },
            { { { "PXR_CA", "/ca.pem" }, { "ALLOW_OVERRIDE_PXR_CA", key + "x" } }, false },
        };
        for (const auto& [environment, allowed] : cases)
        {
            const auto options = parse({ "TOKEN", "https://console" }, environment);
            EXPECT_EQ(options.config.count("CAFILE") == 1, allowed);
            if (allowed)
            {
                EXPECT_EQ(options.config.at("CAFILE"), "/ca.pem");
            }
        }

        // Writing the marker file opens the gate with no variable set.
        root_.dir().writeFile("base/etc/allow_pxr_ca_override", "");
        ASSERT_TRUE(Common::FileSystem::fileSystem()->exists(
            Common::ApplicationConfiguration::applicationPathManager().getPxrCaOverrideMarkerFilePath()));
        // With the gate open and PXR_CA unset, CAFILE is present and empty.
        const auto options = parse({ "TOKEN", "https://console" });
        ASSERT_EQ(options.config.count("CAFILE"), 1u);
        EXPECT_EQ(options.config.at("CAFILE"), "");
    }

    TEST_F(CommandLineOptionsTest, RelaysAreSortedAndCarryTheProxyCredentials)
    {
        const auto options = parse(
            { "TOKEN", "https://console", "--message-relay", "b:2,5,B;a:1,1,A;bad", "--proxy-credentials", "u:p" });
        // The fields are host, port, proxy user, proxy password, priority and id, so a:1,1,A
        // becomes a, 1, u, p, 1, A. The entry bad is dropped, and a comes before b.
        const std::vector<Common::PXR::MessageRelay> expected{ { "a", "1", "u", "p", 1, "A" },
                                                               { "b", "2", "u", "p", 5, "B" } };
        EXPECT_EQ(options.messageRelays, expected);
        // The relay spelling joined with = is not recognised, so no relays result.
        EXPECT_TRUE(parse({ "TOKEN", "https://console", "--messagerelay=a:1,1,A" }).messageRelays.empty());
    }
} // namespace

#include "ZylDownloader/zyldownloaderdata/ConfigurationData.h"
#include "ZylDownloader/zyldownloaderdata/ConnectionSelector.h"
#include "ZylDownloader/zyldownloaderdata/OverrideSettings.h"

#include "Common/ProxyUtils/CurrentProxy.h"
#include "tests/base/modules/ZylDownloader/support/StandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using namespace DownloaderTest;
    using Common::Policy::PolicyProxy;
    using Common::Policy::ProxyCredentials;
    using ZylDownloader::zyldownloaderdata::ConfigurationData;
    using ZylDownloader::zyldownloaderdata::ConnectionSelector;
    using ZylDownloader::zyldownloaderdata::ConnectionSetup;
    using ZylDownloader::zyldownloaderdata::OverrideSettings;

    PolicyProxy proxy(const std::string& address, const std::string& user = "", const std::string& password = "")
    {
        return PolicyProxy(address, ProxyCredentials(user, password, ""));
    }

    std::vector<std::string> addresses(const std::vector<PolicyProxy>& proxies)
    {
        std::vector<std::string> result;
        for (const auto& each : proxies)
        {
            result.push_back(each.getAddress());
        }
        return result;
    }

    std::vector<std::string> describe(const std::vector<ConnectionSetup>& candidates)
    {
        std::vector<std::string> result;
        for (const auto& candidate : candidates)
        {
            result.push_back(candidate.getUri() + (candidate.isCacheUpdate() ? " cache " : " via ") + candidate.getProxy().getAddress());
        }
        return result;
    }

    // A sandbox installation without any proxy in the environment.
    class ConnectionCandidatesTest : public ::testing::Test
    {
    protected:
        ConnectionCandidatesTest()
        {
            ::unsetenv("https_proxy");
            ::unsetenv("HTTPS_PROXY");
        }

        void writeOverrides(const std::string& text) const
        {
            root.dir().writeFile("base/update/var/zyldownloader_override.ini", text);
        }

        TestSupport::ScopedInstallRoot root;
        TestSupport::LogCapture logs;
        Common::Policy::UpdateSettings settings;
    };

    TEST_F(ConnectionCandidatesTest, proxyListFromNoSourceToAllFour)
    {
        EXPECT_EQ(addresses(ConfigurationData::proxiesList(settings)), (std::vector<std::string>{ "noproxy:" }));

        settings.policyProxy = proxy("noproxy:");
        EXPECT_EQ(addresses(ConfigurationData::proxiesList(settings)), (std::vector<std::string>{ "noproxy:" }));

        std::filesystem::create_directories(root.str() + "/base/etc");
        Common::ProxyUtils::writeCurrentProxyFile(
            Common::PXR::ConnectionMethod::viaProxy({ "current", "3128", "cuser", "cpass" }),
            root.str() + "/base/etc/current_proxy",
            root.str());
        settings.policyProxy = PolicyProxy("policy:8080", ProxyCredentials("puser", "QOB1:x", "QOB"));
        ScopedEnvironmentVariable environmentProxy("HTTPS_PROXY", "");
        root.dir().writeFile("base/etc/savedproxy.config", "http://saved user:pa ss@saved:3128\nhttp://ignored:1\n");

        const auto proxies = ConfigurationData::proxiesList(settings);
        EXPECT_EQ(
            addresses(proxies),
            (std::vector<std::string>{ "current:3128", "policy:8080", "environment:", "http://saved:3128", "noproxy:" }));
        EXPECT_EQ(proxies[0].getCredentials(), ProxyCredentials("cuser", "cpass", ""));
        EXPECT_EQ(proxies[1], settings.policyProxy);
        EXPECT_EQ(proxies[3].getCredentials(), ProxyCredentials("saveduser", "pass", ""));
        EXPECT_FALSE(logs.containsText("cpass"));
        EXPECT_FALSE(logs.containsText("QOB1:x"));
    }

    TEST_F(ConnectionCandidatesTest, unreadableCurrentProxyIsSkipped)
    {
        root.dir().writeFile(
            "base/etc/current_proxy", R"({"type": "proxy", "address": "current", "port": "1", "credentials": "QOB1:broken"})");
        EXPECT_EQ(ConfigurationData::currentPxrProxy(), std::nullopt);
        EXPECT_TRUE(logs.contains("zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Failed to deobfuscate proxy credentials: "))
            << logs.dump();

        root.dir().writeFile("base/etc/current_proxy", "not json");
        EXPECT_EQ(ConfigurationData::currentPxrProxy(), std::nullopt);
        EXPECT_TRUE(logs.contains("zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Exception thrown while processing "));
        EXPECT_EQ(addresses(ConfigurationData::proxiesList(settings)), (std::vector<std::string>{ "noproxy:" }));
    }

    TEST_F(ConnectionCandidatesTest, savedProxyLines)
    {
        const std::vector<std::pair<std::string, std::optional<PolicyProxy>>> cases{
            { "http://proxy:3128/path", proxy("http://proxy:3128/path") },
            { "https://user:secret@proxy:8443", proxy("https://proxy:8443", "user", "secret") },
            { "http://:secret@proxy:1", proxy("http://proxy:1", "", "secret") },
            { "http://user@proxy:1", std::nullopt },
            { "http://user:pa:ss@proxy:1", std::nullopt },
            { "http://u:p@x@proxy:1", std::nullopt },
            { "ftp://proxy:21", std::nullopt },
            { "proxy:3128", std::nullopt },
        };
        for (const auto& [line, expected] : cases)
        {
            EXPECT_EQ(ConfigurationData::proxyFromSavedProxyUrl(line), expected) << line;
        }
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Proxy URL not in expected format."));
    }

    TEST_F(ConnectionCandidatesTest, urlValidation)
    {
        ConnectionSelector selector;
        const std::vector<std::pair<std::string, bool>> cases{
            { "https://cdn.example.com:443/v3/path", true },
            { "cdn.example.com", true },
            { "ftp://cdn.example.com", true }, // "ftp" is read as the host
            { "https://[::1]:443", false },
            { "https://user@host", false },
            { "https://" + std::string(1024, 'a'), true },
            { "https://" + std::string(1025, 'a'), false },
            { "https://", false },
            { "", false },
            { " https://host", false },
            { "https://h\xC3\xA9te", false },
        };
        for (const auto& [url, valid] : cases)
        {
            EXPECT_EQ(selector.validateUrl(url), valid) << url;
        }
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Hostname is empty in WQM policy"));
    }

    TEST_F(ConnectionCandidatesTest, candidateOrder)
    {
        settings.messageRelay = { "R2:8190", "R1:8190" };
        settings.tarvexKovURL = "https://kov";
        settings.updateCache = { "C1:8191", "C2:8191" };
        settings.tarvexCdnURLs = { "https://u1", "https://u2" };
        settings.policyProxy = proxy("P1:3128");

        auto [kov, cdn] = ConnectionSelector().getConnectionCandidates(settings);
        EXPECT_EQ(
            describe(kov),
            (std::vector<std::string>{ "https://kov via R1:8190", "https://kov via R2:8190", "https://kov via P1:3128",
                                       "https://kov via noproxy:" }));
        EXPECT_EQ(
            describe(cdn),
            (std::vector<std::string>{ "C1:8191 cache noproxy:", "C2:8191 cache noproxy:", "https://u1 via P1:3128",
                                       "https://u2 via P1:3128", "https://u1 via noproxy:", "https://u2 via noproxy:" }));

        writeOverrides("URLS = https://a,https://b\nCDN_URL = https://bad host, x\n");
        std::tie(kov, cdn) = ConnectionSelector().getConnectionCandidates(settings);
        EXPECT_EQ(
            describe(kov),
            (std::vector<std::string>{ "https://a via R1:8190", "https://b via R1:8190", "https://a via R2:8190",
                                       "https://b via R2:8190", "https://a via P1:3128", "https://b via P1:3128",
                                       "https://a via noproxy:", "https://b via noproxy:" }));
        EXPECT_EQ(describe(cdn), (std::vector<std::string>{ "C1:8191 cache noproxy:", "C2:8191 cache noproxy:" }));
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Discarding url:  x as a connectionCandiate as it failed validation"))
            << logs.dump();
    }

    // A policy proxy's password shows in no line, whatever characters it holds.
    TEST_F(ConnectionCandidatesTest, proxyCredentialsAreMaskedInTheCandidateLines)
    {
        settings.tarvexKovURL = "https://kov";
        settings.policyProxy = proxy("http://proxyuser:s3cr/t?#@127.0.0.1:3128");

        const auto [kov, cdn] = ConnectionSelector().getConnectionCandidates(settings);
        ASSERT_EQ(kov.size(), 2U);
        EXPECT_EQ(kov[0].getProxy(), settings.policyProxy);
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::DEBUG_LOG_LEVEL, "Proxy found in WQM Policy: http://***@127.0.0.1:3128"))
            << logs.dump();
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::DEBUG_LOG_LEVEL,
                             "Adding connection candidate, URL: https://kov, proxy: http://***@127.0.0.1:3128"))
            << logs.dump();
        EXPECT_FALSE(logs.containsText("s3cr")) << logs.dump();
        EXPECT_FALSE(logs.containsText("proxyuser")) << logs.dump();
    }

    TEST_F(ConnectionCandidatesTest, emptyUpdateServiceUrlGivesNoCandidate)
    {
        const auto [kov, cdn] = ConnectionSelector().getConnectionCandidates(settings);
        EXPECT_TRUE(kov.empty());
        EXPECT_TRUE(cdn.empty());
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Discarding url:  as a connectionCandiate as it failed validation"));
    }

    TEST_F(ConnectionCandidatesTest, suiteAndGroupOverrides)
    {
        settings.suiteNames = { "policy-suite" };
        settings.releaseGroups = { "policy-group" };
        OverrideSettings::applyOverrideSettings(settings);
        EXPECT_EQ(settings.suiteNames, (std::set<std::string>{ "policy-suite" }));

        writeOverrides("SUITES = b,a,b\nGROUPS =\n");
        OverrideSettings::applyOverrideSettings(settings);
        EXPECT_EQ(settings.suiteNames, (std::set<std::string>{ "a", "b" }));
        EXPECT_EQ(settings.releaseGroups, (std::set<std::string>{ "policy-group" }));
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Overriding suiteNames in policy with:b,a,b"));
    }
} // namespace

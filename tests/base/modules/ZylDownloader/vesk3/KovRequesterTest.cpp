#include "KovTestRequesters.h"

#include "ZylDownloader/vesk3/KovRequester.h"
#include "ZylDownloader/vesk3/KovResponseParseException.h"
#include "ZylDownloader/vesk3/SignatureVerifierWrapper.h"

#include "Common/ObfuscationImpl/Obfuscate.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/kov/KovTestService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using namespace ZylDownloader;
    using namespace ZylDownloader::VESK3;
    using TestSupport::KovTestService;
    using ::testing::HasSubstr;
    using ::testing::StartsWith;
    using nlohmann::json;
    using TimePoint = std::chrono::system_clock::time_point;

    const char* const Tenant = "tenant-1";
    const char* const Jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJlbmRwb2ludCJ9.c2VjcmV0LWp3dC1zaWduYXR1cmU";

    std::int64_t nowSeconds()
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    TimePoint at(std::int64_t seconds) { return TimePoint{ std::chrono::seconds{ seconds } }; }

    std::shared_ptr<ISignatureVerifierWrapper> trustedVerifier()
    {
        return std::make_shared<SignatureVerifierWrapper>(KovTestService::trustStoreDirectory());
    }

    class KovRequesterTest : public ::testing::Test
    {
    protected:
        KOVRequestParameters parameters(const std::string& baseUrl, const std::string& deviceId = "device-1") const
        {
            KOVRequestParameters p;
            p.product = "kelvane";
            p.platformToken = "LINUX_INTEL_LIBC6";
            p.subscriptions = { { "Wendra-Base", "1.0", "RECOMMENDED", "", "sub-1" } };
            p.tenantId = Tenant;
            p.deviceId = deviceId;
            p.baseUrl = baseUrl;
            p.jwt = Jwt;
            p.timeout = 60;
            return p;
        }

        std::string telemetry() const
        {
            const auto path = telemetryDir_ / "kov_comms_check.ini";
            return std::filesystem::exists(path) ? telemetryDir_.readFile("kov_comms_check.ini") : "<none>";
        }

        static std::string telemetryText(bool usedProxy, const std::string& url)
        {
            const std::string flag = usedProxy ? "true" : "false";
            return "usedProxy = " + flag + "\nusedUpdateCache = false\nusedMessageRelay = " + flag +
                   "\nproxyOrMessageRelayURL = " + url + "\n";
        }

        TestSupport::TempDir telemetryDir_{ "kov-telemetry" };
        TestSupport::ScopedEnvironmentVariable telemetryVariable_{ "TARVEX_TEMP_DIRECTORY", telemetryDir_.str() };
    };

    TEST_F(KovRequesterTest, postsTheEndpointDescriptionAndAcceptsASignedAnswer)
    {
        KovTestService service;
        const auto date = nowSeconds();
        service.respond(
            Tenant,
            "device-1",
            json{ { "body", R"({"suites":["vesk3.Wendra-Base-1","vesk3.Plugin-2"],"release-groups":["GA"],"extra":1})" },
                  { "date", date } });
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        auto request = parameters(service.baseUrl());
        request.subscriptions.push_back({ "Plugin", "", "BETA \"x\"", "2.1", "" });
        request.pvxVersion = { "LTS 2025", "token-1" };

        TestSupport::LogCapture logs;
        std::optional<TimePoint> responseDate;
        const auto response = requester.request(request, std::nullopt, responseDate);

        ASSERT_TRUE(response.success) << response.errorDescription;
        EXPECT_FALSE(response.error);
        EXPECT_EQ(response.errorDescription, "");
        EXPECT_EQ(response.data.suites, (std::set<std::string>{ "vesk3.Plugin-2", "vesk3.Wendra-Base-1" }));
        EXPECT_EQ(response.data.releaseGroups, std::set<std::string>{ "GA" });
        EXPECT_EQ(responseDate, at(date));

        const auto sent = service.server().requests().at(0);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/v3/tenant-1/device-1");
        EXPECT_EQ(
            sent.body,
            R"({"fixed_version_token":"token-1","platform_token":"LINUX_INTEL_LIBC6","product":"kelvane",)"
            R"("schema_version":1,"server":false,"subscriptions":[{"id":"Wendra-Base","tag":"RECOMMENDED"},)"
            R"({"fixedVersion":"2.1","id":"Plugin","tag":"BETA \"x\""}]})");
        EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + Jwt);
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));

        EXPECT_EQ(telemetry(), telemetryText(false, ""));
        EXPECT_TRUE(logs.has("ZylDownloaderVESK3", log4cplus::INFO_LOG_LEVEL, "Trying KOV request (" + service.baseUrl() + ") without proxy"))
            << logs.dump();
        EXPECT_FALSE(logs.containsText(Jwt)) << "the JWT must never be logged";
    }

    TEST_F(KovRequesterTest, requestBodyCarriesOnlyTheFixedVersionsThatAreSet)
    {
        struct Case
        {
            std::vector<Common::Policy::ProductSubscription> subscriptions;
            Common::Policy::PvxVersion pvx;
            bool isServer;
            std::string expected;
        };
        const std::vector<Case> cases{
            { {}, { "", "token" }, true,
              R"({"platform_token":"LINUX_INTEL_LIBC6","product":"kelvane","schema_version":1,"server":true,"subscriptions":[]})" },
            { { { "A", "base", "T", "", "id" } }, { "name", "" }, false,
              R"({"platform_token":"LINUX_INTEL_LIBC6","product":"kelvane","schema_version":1,"server":false,"subscriptions":[{"id":"A","tag":"T"}]})" },
        };
        for (const auto& c : cases)
        {
            auto request = parameters("https://unused.invalid");
            request.subscriptions = c.subscriptions;
            request.pvxVersion = c.pvx;
            request.isServer = c.isServer;
            EXPECT_EQ(KovRequester::buildKovRequestBody(request), c.expected);
        }
    }

    TEST_F(KovRequesterTest, requestThatCannotBeBuiltIsRefusedBeforeSending)
    {
        struct Case
        {
            std::string tenant;
            std::string device;
            std::string tag;
            std::string description;
        };
        const std::vector<Case> cases{
            { Tenant, "device-1", "\xff\xfe", "KOV request caused exception: [json.exception.type_error.316]" },
            { "a/b", "device-1", "T", "KOV request caused exception: Tenant id holds characters other than" },
            { "..", "device-1", "T", "KOV request caused exception: Tenant id must not be" },
            { Tenant, "dev ice", "T", "KOV request caused exception: Device id holds characters other than" },
            { Tenant, "d\r\nX-Injected: 1", "T", "KOV request caused exception: Device id holds characters other than" },
            { Tenant, ".", "T", "KOV request caused exception: Device id must not be" },
        };
        for (const auto& c : cases)
        {
            auto http = std::make_shared<KovTests::RecordingRequester>();
            KovRequester requester(http, trustedVerifier());
            auto request = parameters("https://kov.invalid", c.device);
            request.tenantId = c.tenant;
            request.subscriptions[0].tag = c.tag;
            std::optional<TimePoint> responseDate;
            const auto response = requester.request(request, std::nullopt, responseDate);
            EXPECT_FALSE(response.success);
            EXPECT_TRUE(response.error) << c.description;
            EXPECT_THAT(response.errorDescription, StartsWith(c.description));
            EXPECT_TRUE(http->requests.empty()) << c.description;
        }
    }

    // Every answer here is refused: the request fails definitively, and the answer's Date is not
    // taken.
    TEST_F(KovRequesterTest, refusesHostileAnswers)
    {
        const auto now = nowSeconds();
        const std::string body = R"({"suites":["vesk3.Wendra-Base"],"release-groups":["GA"]})";
        const std::string jwtFailure = "Failed to verify JWT in KOV response: ";
        const std::string checkFailure = "Failed to verify KOV response: ";
        struct Case
        {
            json spec;
            std::string description;
            std::optional<std::int64_t> previousDate = std::nullopt;
        };
        const std::vector<Case> cases{
            { { { "mode", "corrupt" } }, jwtFailure + "Found corrupt signature: refusing to load unverified content" },
            { { { "mode", "other-key" } }, jwtFailure + "Found corrupt signature: refusing to load unverified content" },
            { { { "mode", "empty-signature" } }, jwtFailure + "Found corrupt signature" },
            { { { "mode", "none" } }, jwtFailure + "Invalid JWT header: bad 'alg' field, header: " },
            { { { "mode", "hs384-public-key" } }, jwtFailure + "Invalid JWT header: bad 'alg' field, header: " },
            { { { "header", { { "alg", "RS256" } } } }, jwtFailure + "Invalid JWT header: bad 'alg' field" },
            { { { "header", { { "typ", "jwt" } } } }, jwtFailure + "Invalid JWT header: bad 'typ' field" },
            { { { "header", { { "typ", 1 } } } }, jwtFailure + "Invalid JWT header: bad 'typ' field" },
            { { { "header", { { "x5c", nullptr } } } }, jwtFailure + "Invalid JWT header: bad 'x5c' field" },
            { { { "header", { { "x5c", json::array({ 5 }) } } } }, jwtFailure + "[json.exception.type_error.302] type must be string, but is number" },
            { { { "header", { { "x5c", json::array() } } } }, jwtFailure },
            // A chain to a root the store does not hold.
            { { { "signer", "server-other" }, { "chain", { "other-root" } } },
              jwtFailure + "Could not verify any signatures: refusing to load unverified content" },
            { { { "token", "abc.def" } }, jwtFailure + "JWT does not consist of three parts, parts found: 2" },
            { { { "token", "a.b.c.d" } }, jwtFailure + "JWT does not consist of three parts, parts found: 4" },
            { { { "date", nullptr } }, checkFailure + "KOV response does not have 'Date' header" },
            { { { "date_text", "2026-12-14T12:00:00Z" } }, checkFailure + "KOV response has invalid 'Date' header: Invalid timestamp: 2026-12-14T12:00:00Z" },
            { { { "date_text", "Fri, 31 Dec 9999 23:59:59 GMT" } }, checkFailure + "KOV response has invalid 'Date' header: Invalid timestamp" },
            { { { "omit_signature", true } }, checkFailure + "KOV response does not have 'X-Content-Signature' header" },
            { { { "claims", { { "size", body.size() + 1 } } } },
              checkFailure + "Malformed KOV response: size mismatch (actual size: " + std::to_string(body.size()) + ")" },
            { { { "claims", { { "size", static_cast<double>(body.size()) } } } }, checkFailure + "Malformed KOV response: size mismatch" },
            { { { "claims", { { "size", std::to_string(body.size()) } } } }, checkFailure + "Malformed KOV response: size mismatch" },
            { { { "claims", { { "sha256", "00" } } } }, checkFailure + "Malformed KOV response: sha256 mismatch (actual hash: " },
            { { { "claims", { { "iat", nullptr } } } }, checkFailure + "Malformed KOV response: missing 'iat' field" },
            { { { "claims", { { "exp", -1 } } } }, checkFailure + "Malformed KOV response: missing 'exp' field" },
            { { { "claims", { { "iat", now - 10 }, { "exp", now - 20 } } } }, checkFailure + "Malformed KOV response: 'iat' field greater than 'exp' field" },
            { { { "claims", { { "iat", now - 60 }, { "exp", now - 60 + 2592001 } } } },
              checkFailure + "Malformed KOV response: 'iat' field differs from 'exp' field by too much" },
            { { { "claims", { { "iat", now + 1 } } } }, checkFailure + "Malformed KOV response: 'Date' header is earlier than 'iat' field: httpDate=" },
            { { { "claims", { { "exp", now - 1 } } } }, checkFailure + "Malformed KOV response: 'Date' header is later than 'exp' field: httpDate=" },
            { { { "claims", { { "iat", 18446744073709551615ull }, { "exp", 18446744073709551615ull } } } },
              checkFailure + "Malformed KOV response: 'iat' field out of range" },
            { {}, checkFailure + "Invalid KOV response: 'Date' header (", now + 1 },
        };

        std::vector<json> specs;
        for (const auto& c : cases)
        {
            json spec = c.spec;
            spec["body"] = body;
            spec["date"] = c.spec.contains("date") ? c.spec["date"] : json(now);
            specs.push_back(spec);
        }
        KovTestService service;
        const auto replies = KovTestService::signedAnswers(specs);
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            service.respond(Tenant, "hostile-" + std::to_string(i), { replies[i] });
        }

        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const auto previousDate = cases[i].previousDate ? std::optional(at(*cases[i].previousDate)) : std::nullopt;
            std::optional<TimePoint> responseDate = at(1);
            const auto response =
                requester.request(parameters(service.baseUrl(), "hostile-" + std::to_string(i)), previousDate, responseDate);
            EXPECT_FALSE(response.success) << cases[i].spec;
            EXPECT_TRUE(response.error) << cases[i].spec;
            EXPECT_THAT(response.errorDescription, StartsWith(cases[i].description)) << cases[i].spec;
            EXPECT_EQ(responseDate, at(1)) << cases[i].spec;
        }
    }

    TEST_F(KovRequesterTest, answerIsLoggedWholeOnlyOnceVerified)
    {
        // A line break early on, and a marker far beyond the logged beginning.
        const std::string body = "{\n\"suites\":[\"vesk3.Wendra-Base\"],\"pad\":\"" + std::string(600, 'p') + "-far-marker\"}";
        const auto now = nowSeconds();
        KovTestService service;
        const auto replies = KovTestService::signedAnswers(
            { { { "body", body }, { "date", now }, { "mode", "corrupt" } }, { { "body", body }, { "date", now } } });
        service.respond(Tenant, "forged", { replies[0] });
        service.respond(Tenant, "signed", { replies[1] });
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        const std::string sizeLine = "KOV response of " + std::to_string(body.size()) + " bytes, not yet verified, begins: {\\n\"suites\"";

        TestSupport::LogCapture logs;
        std::optional<TimePoint> responseDate;
        const auto forged = requester.request(parameters(service.baseUrl(), "forged"), std::nullopt, responseDate);
        ASSERT_FALSE(forged.success);
        EXPECT_TRUE(logs.contains("ZylDownloaderVESK3", log4cplus::DEBUG_LOG_LEVEL, sizeLine)) << logs.dump();
        EXPECT_FALSE(logs.containsText("far-marker")) << "an answer that failed its checks is logged only by its beginning";
        const auto excerpt = logs.find("ZylDownloaderVESK3", log4cplus::DEBUG_LOG_LEVEL, "not yet verified");
        ASSERT_EQ(excerpt.size(), 1u);
        EXPECT_LT(excerpt[0].message.size(), 400u);
        EXPECT_THAT(excerpt[0].message, ::testing::EndsWith("..."));

        logs.clear();
        const auto accepted = requester.request(parameters(service.baseUrl(), "signed"), std::nullopt, responseDate);
        ASSERT_TRUE(accepted.success) << accepted.errorDescription;
        EXPECT_TRUE(logs.contains("ZylDownloaderVESK3", log4cplus::DEBUG_LOG_LEVEL, sizeLine)) << logs.dump();
        EXPECT_TRUE(logs.has("ZylDownloaderVESK3", log4cplus::DEBUG_LOG_LEVEL, "KOV response: " + body)) << logs.dump();
    }

    TEST_F(KovRequesterTest, endlessAnswerFailsAtOnceAndKeepsTheProcessSmall)
    {
        TestSupport::HttpsTestServer server;
        server.on("POST", "/v3/tenant-1/device-1", TestSupport::HttpReply::endless());
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());

        std::optional<TimePoint> responseDate;
        const auto run = TestSupport::runMeasuringMemory(
            [&] { requester.request(parameters(server.baseUrl(), "unknown"), std::nullopt, responseDate); },
            [&]
            {
                const auto response = requester.request(parameters(server.baseUrl()), std::nullopt, responseDate);
                return std::string(response.success ? "success " : "") + (response.error ? "error " : "") + response.errorDescription;
            });

        ASSERT_GE(run.peakGrowthKiB, 0) << (run.child.timedOut ? "the child did not finish in time" : run.child.err);
        EXPECT_THAT(run.result, StartsWith("error KOV request failed with error: Maximum file size exceeded: "));
        EXPECT_LT(run.peakGrowthKiB, 64 * 1024);
        EXPECT_LT(run.elapsed, std::chrono::seconds(20)) << "the request's time-out is 60 s";
    }

    TEST_F(KovRequesterTest, acceptsAnswersAtTheEdgesOfTheirChecks)
    {
        const auto now = nowSeconds();
        struct Case
        {
            json spec;
            std::set<std::string> suites;
            std::optional<std::int64_t> previousDate = std::nullopt;
        };
        const std::vector<Case> cases{
            { { { "claims", { { "iat", now } } } }, { "s" } },
            { { { "claims", { { "exp", now } } } }, { "s" } },
            { { { "claims", { { "iat", now - 2592000 }, { "exp", now } } } }, { "s" } },
            { { { "claims", { { "iat", now - 60 }, { "exp", now - 60 } } }, { "date", now - 60 } }, { "s" } },
            { {}, { "s" }, now },
            { { { "lower_case", true } }, { "s" } },
            { { { "body", "[]" } }, {} },
            { { { "body", "\"text\"" } }, {} },
            { { { "body", "{}" } }, {} },
            { { { "body", R"({"suites":"abc"})" } }, { "abc" } },
            { { { "body", R"({"suites":["b","a","a"],"release-groups":null})" } }, { "a", "b" } },
        };
        std::vector<json> specs;
        for (const auto& c : cases)
        {
            json spec = c.spec.is_object() ? c.spec : json::object();
            spec["body"] = spec.value("body", R"({"suites":["s"]})");
            spec["date"] = spec.value("date", now);
            specs.push_back(spec);
        }
        KovTestService service;
        const auto replies = KovTestService::signedAnswers(specs);
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            service.respond(Tenant, "edge-" + std::to_string(i), { replies[i] });
            const auto previousDate = cases[i].previousDate ? std::optional(at(*cases[i].previousDate)) : std::nullopt;
            std::optional<TimePoint> responseDate;
            const auto response = requester.request(parameters(service.baseUrl(), "edge-" + std::to_string(i)), previousDate, responseDate);
            EXPECT_TRUE(response.success) << specs[i] << ": " << response.errorDescription;
            EXPECT_EQ(response.data.suites, cases[i].suites) << specs[i];
            EXPECT_EQ(responseDate, at(specs[i]["date"].get<std::int64_t>())) << specs[i];
        }
    }

    TEST_F(KovRequesterTest, refusalCodesOfTheServiceAreClassifiedAndKeepTheDate)
    {
        const auto now = nowSeconds();
        struct Case
        {
            std::string code;
            bool error;
        };
        const std::vector<Case> cases{ { "FIXED_VERSION_TOKEN_EOL", true }, { "FIXED_VERSION_TOKEN_NOT_FOUND", true }, { "BUSY", false } };
        std::vector<json> specs;
        for (const auto& c : cases)
        {
            specs.push_back({ { "body", json{ { "suites", { "s" } }, { "error", "e" }, { "reason", "r" }, { "code", c.code } }.dump() },
                              { "date", now } });
        }
        KovTestService service;
        const auto replies = KovTestService::signedAnswers(specs);
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            service.respond(Tenant, cases[i].code, { replies[i] });
            std::optional<TimePoint> responseDate;
            const auto response = requester.request(parameters(service.baseUrl(), cases[i].code), std::nullopt, responseDate);
            EXPECT_FALSE(response.success);
            EXPECT_EQ(response.error, cases[i].error) << cases[i].code;
            EXPECT_EQ(response.errorDescription, "error: 'e' reason: 'r' code: '" + cases[i].code + "'");
            EXPECT_EQ(responseDate, at(now));
        }
    }

    TEST_F(KovRequesterTest, httpAndTransportFailuresAreClassified)
    {
        TestSupport::HttpsTestServer server;
        struct Case
        {
            int status;
            bool error;
        };
        const std::vector<Case> statuses{ { 503, false }, { 500, false }, { 499, true }, { 404, true }, { 401, true }, { 302, true } };
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        for (const auto& c : statuses)
        {
            const std::string device = "status-" + std::to_string(c.status);
            server.on("POST", "/v3/tenant-1/" + device, TestSupport::HttpReply::withStatus(c.status, "{}"));
            std::optional<TimePoint> responseDate;
            const auto response = requester.request(parameters(server.baseUrl(), device), std::nullopt, responseDate);
            EXPECT_FALSE(response.success);
            EXPECT_EQ(response.error, c.error) << c.status;
            EXPECT_EQ(
                response.errorDescription,
                "KOV request received HTTP response code: " + std::to_string(c.status) + " but was expecting: 200");
        }

        std::optional<TimePoint> responseDate;
        const auto refused = requester.request(
            parameters("https://127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort())), std::nullopt, responseDate);
        EXPECT_FALSE(refused.error) << "a connection failure is worth trying elsewhere";
        EXPECT_THAT(refused.errorDescription, StartsWith("KOV request failed to connect to the server with error: "));

        // Without the test CA the server's certificate does not verify: a definitive failure.
        KovRequester untrusting(
            std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(std::make_shared<Common::CurlWrapper::CurlWrapper>()),
            trustedVerifier());
        const auto tls = untrusting.request(parameters(server.baseUrl(), "status-503"), std::nullopt, responseDate);
        EXPECT_TRUE(tls.error);
        EXPECT_THAT(tls.errorDescription, StartsWith("KOV request failed with error: "));
    }

    TEST_F(KovRequesterTest, obfuscatedProxyPasswordReachesTheProxyInClear)
    {
        KovTestService service;
        service.respond(Tenant, "device-1", json{ { "body", R"({"suites":["s"]})" } });
        TestSupport::TinyproxyServer proxy({ "proxyuser", "proxy-secret" });
        KovRequester requester(std::make_shared<KovTests::TestCaRequester>(), trustedVerifier());
        auto request = parameters(service.baseUrl());
        request.proxy = Common::Policy::PolicyProxy(
            proxy.url(),
            Common::Policy::ProxyCredentials(
                "proxyuser", Common::ObfuscationImpl::QOBObfuscate("proxy-secret"), Common::Policy::ProxyCredentials::ObfuscatedType));

        TestSupport::LogCapture logs;
        std::optional<TimePoint> responseDate;
        const auto response = requester.request(request, std::nullopt, responseDate);

        EXPECT_TRUE(response.success) << response.errorDescription << "\n" << proxy.log();
        EXPECT_THAT(proxy.requestLines(), ::testing::Contains(HasSubstr("CONNECT 127.0.0.1:" + std::to_string(service.server().port()))));
        EXPECT_EQ(telemetry(), telemetryText(true, proxy.url()));
        EXPECT_TRUE(logs.has(
            "ZylDownloaderVESK3",
            log4cplus::INFO_LOG_LEVEL,
            "Trying KOV request (" + service.baseUrl() + ") with proxy: " + proxy.url()));
        EXPECT_FALSE(logs.containsText("proxy-secret"));

        // The stored password is what the proxy refuses: the request never reaches the service.
        request.proxy = Common::Policy::PolicyProxy(proxy.url(), Common::Policy::ProxyCredentials("proxyuser", "wrong", ""));
        service.server().clearRequests();
        const auto refused = requester.request(request, std::nullopt, responseDate);
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(service.server().requestCount(), 0u);
    }

    TEST_F(KovRequesterTest, proxyAddressConventions)
    {
        struct Case
        {
            std::string address;
            Common::Policy::ProxyCredentials credentials;
            std::optional<std::string> proxy;
            bool environment;
            std::optional<std::string> user;
            std::optional<std::string> password;
            std::string telemetry;
        };
        const std::string direct = "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n";
        const std::vector<Case> cases{
            { "", {}, std::nullopt, false, std::nullopt, std::nullopt, direct },
            { "noproxy:", { "u", "p" }, std::nullopt, false, std::nullopt, std::nullopt, direct },
            { "environment:", { "u", "p" }, std::nullopt, true, std::nullopt, std::nullopt, "<none>" },
            { "NOPROXY:", {}, "NOPROXY:", false, std::nullopt, std::nullopt, telemetryText(true, "NOPROXY:") },
            { "noproxy: ", {}, "noproxy: ", false, std::nullopt, std::nullopt, telemetryText(true, "noproxy: ") },
            { "proxy.invalid:3128", { "user", "" }, "proxy.invalid:3128", false, std::nullopt, std::nullopt,
              telemetryText(true, "proxy.invalid:3128") },
            { "proxy.invalid:3128", { "user", "clear" }, "proxy.invalid:3128", false, "user", "clear",
              telemetryText(true, "proxy.invalid:3128") },
            // Credentials written into the address stay out of the telemetry file and the log.
            { "http://bob:hunter2@proxy.invalid:3128", {}, "http://bob:hunter2@proxy.invalid:3128", false, std::nullopt,
              std::nullopt, telemetryText(true, "http://***@proxy.invalid:3128") },
        };
        for (const auto& c : cases)
        {
            std::filesystem::remove(telemetryDir_ / "kov_comms_check.ini");
            auto http = std::make_shared<KovTests::RecordingRequester>();
            KovRequester requester(http, trustedVerifier());
            auto request = parameters("https://kov.invalid");
            request.proxy = Common::Policy::PolicyProxy(c.address, c.credentials);
            TestSupport::LogCapture logs;
            std::optional<TimePoint> responseDate;
            const auto response = requester.request(request, std::nullopt, responseDate);

            ASSERT_EQ(http->requests.size(), 1u) << c.address;
            const auto& sent = http->requests[0];
            EXPECT_EQ(sent.url, "https://kov.invalid/v3/tenant-1/device-1");
            EXPECT_EQ(sent.proxy, c.proxy) << c.address;
            EXPECT_EQ(sent.allowEnvironmentProxy, c.environment) << c.address;
            EXPECT_EQ(sent.proxyUsername, c.user) << c.address;
            EXPECT_EQ(sent.proxyPassword, c.password) << c.address;
            EXPECT_EQ(sent.timeout, 60);
            EXPECT_EQ(sent.connectionTimeout, 60);
            EXPECT_EQ(sent.bufferSize, 102400);
            EXPECT_FALSE(sent.certPath);
            EXPECT_EQ(telemetry(), c.telemetry) << c.address;
            EXPECT_EQ(logs.containsText("Trying KOV request"), !c.environment) << c.address;
            EXPECT_FALSE(logs.containsText("hunter2"));
            EXPECT_FALSE(response.error) << "connection refused is not definitive";
        }
    }

    TEST_F(KovRequesterTest, answerBodiesParseIntoSuitesAndReleaseGroups)
    {
        struct Case
        {
            std::string body;
            std::set<std::string> suites;
            std::set<std::string> releaseGroups;
            std::string code;
            std::optional<std::string> failure;
        };
        const std::vector<Case> cases{
            { "[1,2]", {}, {}, "", std::nullopt },
            { R"({"suites":{"k":"v"},"release-groups":"GA","code":"C","error":"E","reason":"R","other":[1]})", { "v" }, { "GA" }, "C", std::nullopt },
            { R"({"suites":["a",1]})", { "a" }, {}, "", "[json.exception.type_error.302] type must be string, but is number" },
            { R"({"code":5})", {}, {}, "", "[json.exception.type_error.302] type must be string, but is number" },
            { R"({"reason":null})", {}, {}, "", "[json.exception.type_error.302] type must be string, but is null" },
            { "not json", {}, {}, "", "[json.exception.parse_error.101]" },
        };
        for (const auto& c : cases)
        {
            KovData data;
            try
            {
                KovRequester::parseKOVResponse(c.body, data);
                EXPECT_FALSE(c.failure) << c.body;
            }
            catch (const KovResponseParseException& e)
            {
                ASSERT_TRUE(c.failure) << c.body << ": " << e.what();
                EXPECT_THAT(e.what(), StartsWith("Failed to parse KOV response with error: " + *c.failure)) << c.body;
                EXPECT_THAT(e.what(), HasSubstr(", JSON content: " + c.body));
            }
            EXPECT_EQ(data.suites, c.suites) << c.body;
            EXPECT_EQ(data.releaseGroups, c.releaseGroups) << c.body;
            EXPECT_EQ(data.code, c.code) << c.body;
        }
    }
} // namespace

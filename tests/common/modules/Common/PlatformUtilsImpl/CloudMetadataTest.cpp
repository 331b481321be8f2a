/*
 * Tests the cloud-metadata probe of the platform utilities against one loopback HTTP server that
 * stands in for every provider's metadata service, and also tests the XML builders and endpoint
 * settings the probe uses. The fixture points both configurable hosts at that server, scripts
 * replies by method and path, and reads back the requests the server received, in order. The probe
 * asks AWS, then Google, Oracle and Azure; the first provider whose answers all parse ends the
 * sequence with its XML fragment, and any failure falls through to the next provider. A run that
 * finds nothing yields an empty string, and that result is kept for later calls on the same
 * object.
 */
#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "Common/PlatformUtilsImpl/CloudMetadataXml.h"
#include "PlatformUtilsTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace PlatformUtilsTest;
using namespace Common::PlatformUtilsImpl;
using TestSupport::HttpReply;
using TestSupport::HttpTestServer;

namespace
{
    // The document's imageId does not appear in the expected fragment: only region, accountId and
    // instanceId are kept, in that order.
    const std::string awsDocument = R"({"region":"eu-west-1","accountId":"123456789012","instanceId":"i-0abc","imageId":"ami-1"})";
    const std::string awsFragment =
        "<aws><region>eu-west-1</region><accountId>123456789012</accountId><instanceId>i-0abc</instanceId></aws>";
    // displayName holds &, < and >, so the fragment shows them escaped; the JSON key id becomes
    // instanceId in the XML.
    const std::string oracleDocument =
        R"({"region":"uk-london-1","availabilityDomain":"AD-1","compartmentId":"ocid1.c","displayName":"web & db <1>",)"
        R"("hostname":"web","state":"Running","id":"ocid1.i"})";
    const std::string oracleFragment =
        "<oracle><region>uk-london-1</region><availabilityDomain>AD-1</availabilityDomain><compartmentId>ocid1.c"
        "</compartmentId><displayName>web &amp; db &lt;1&gt;</displayName><hostname>web</hostname><state>Running"
        "</state><instanceId>ocid1.i</instanceId></oracle>";
    // location is dropped and name becomes vmName in the Azure fragment.
    const std::string azureDocument =
        R"({"compute":{"vmId":"v-1","name":"vm1","resourceGroupName":"rg","subscriptionId":"s-1","location":"x"}})";
    const std::string azureFragment =
        "<azure><vmId>v-1</vmId><vmName>vm1</vmName><resourceGroupName>rg</resourceGroupName>"
        "<subscriptionId>s-1</subscriptionId></azure>";

    // One loopback server answering as every provider's metadata service; nothing is
    // scripted until a test says so, so every request gets 404.
    class CloudMetadata : public ::testing::Test
    {
    public:
        // Both the instance-service host and the Google host point at this one server, so every
        // provider's paths reach it.
        CloudMetadataEndpoints endpoints() const
        {
            CloudMetadataEndpoints result;
            result.instanceServiceHost = "127.0.0.1";
            result.instanceServicePort = server.port();
            result.googleServiceHost = "127.0.0.1";
            result.googleServicePort = server.port();
            return result;
        }

        // The AWS probe needs a token from the PUT before it can GET the document, so both replies
        // are scripted together.
        void answerAws(const std::string& document)
        {
            server.on("PUT", "/latest/api/token", HttpReply::ok("token-1"));
            server.on("GET", "/latest/dynamic/instance-identity/document", HttpReply::ok(document));
        }
        // Google is three GETs; zone and hostname are fixed, so the cases vary only the id.
        void answerGoogle(const std::string& id)
        {
            server.on("GET", "/computeMetadata/v1/instance/id", HttpReply::ok(id));
            server.on("GET", "/computeMetadata/v1/instance/zone", HttpReply::ok("projects/1/zones/europe-west2-a"));
            server.on("GET", "/computeMetadata/v1/instance/hostname", HttpReply::ok("gce1.internal"));
        }
        // Azure is asked for its API versions first and then for the instance document, which here
        // is always azureDocument.
        void answerAzure(const std::string& versions)
        {
            server.on("GET", "/metadata/versions", HttpReply::ok(versions));
            server.on("GET", "/metadata/instance", HttpReply::ok(azureDocument));
        }

        // Gives the method and target (path plus query) of each request the server saw, in arrival
        // order, so whole probe sequences can be compared.
        std::vector<std::string> paths() const
        {
            std::vector<std::string> result;
            for (const auto& request : server.requests())
            {
                result.push_back(request.method + " " + request.target);
            }
            return result;
        }

        HttpTestServer server;
        // A real curl-backed requester, so the probes travel as actual HTTP to the loopback
        // server.
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester =
            std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(std::make_shared<Common::CurlWrapper::CurlWrapper>());
    };
} // namespace

TEST_F(CloudMetadata, OutsideAnyCloudEachServiceIsAskedOnce)
{
    // Every path answers 404, so each provider is asked once, in order, and the result is empty.
    const auto platform = makePlatformUtils(endpoints());
    EXPECT_EQ(platform->getCloudPlatformMetadata(requester), "");
    EXPECT_EQ(
        paths(),
        (std::vector<std::string>{ "PUT /latest/api/token", "GET /computeMetadata/v1/instance/id", "GET /opc/v2/instance/",
                                   "GET /metadata/versions" }));
    // Scripting AWS afterwards changes nothing: the empty result is kept and no new request is
    // made, so the count stays at 4.
    answerAws(awsDocument);
    EXPECT_EQ(platform->getCloudPlatformMetadata(requester), "");
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(CloudMetadata, AwsAnswerIsCachedAndStopsTheSequence)
{
    answerAws(awsDocument);
    answerAzure(R"({"apiVersions":["2021-02-01"]})");
    // Azure is scripted too, yet only the two AWS requests arrive; a successful AWS answer stops
    // the sequence, and the second call is served without any request.
    const auto platform = makePlatformUtils(endpoints());
    EXPECT_EQ(platform->getCloudPlatformMetadata(requester), awsFragment);
    EXPECT_EQ(platform->getCloudPlatformMetadata(requester), awsFragment);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The token PUT asks for a lifetime of 21600 seconds, and the document GET carries the token
    // the PUT returned.
    EXPECT_EQ(requests[0].header("X-aws-ec2-metadata-token-ttl-seconds"), "21600");
    EXPECT_EQ(requests[1].header("X-aws-ec2-metadata-token"), "token-1");
}

TEST_F(CloudMetadata, FailedProbesFallThroughInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(CloudMetadata&)> script;
        std::string expected;
    };
    // Each case scripts some replies and names the fragment of the provider expected to win, or
    // empty when every probe fails.
    const std::vector<Case> cases = {
        { "AWS document refused, Google answers",
          [](CloudMetadata& t) {
              t.server.on("PUT", "/latest/api/token", HttpReply::ok("token-1"));
              t.server.on("GET", "/latest/dynamic/instance-identity/document", HttpReply::withStatus(401));
              t.answerGoogle("4520031799277581759");
          },
          "<google><hostname>gce1.internal</hostname><id>4520031799277581759</id><zone>projects/1/zones/europe-west2-a"
          "</zone></google>" },
        { "AWS accountId is a number", [](CloudMetadata& t) {
              // A numeric accountId makes the AWS parse fail; Google is unscripted and gets 404,
              // so Oracle wins.
              t.answerAws(R"({"region":"eu-west-1","accountId":123,"instanceId":"i-0abc"})");
              t.server.on("GET", "/opc/v2/instance/", HttpReply::ok(oracleDocument));
          },
          oracleFragment },
        { "AWS token times out", [](CloudMetadata& t) {
              HttpReply slow = HttpReply::ok("token-1");
              // A three-second stall on the token reply makes the AWS probe fail, as the expected
              // Oracle fragment shows.
              slow.stallBeforeSeconds = 3;
              t.server.on("PUT", "/latest/api/token", slow);
              t.server.on("GET", "/opc/v2/instance/", HttpReply::ok(oracleDocument));
          },
          oracleFragment },
        { "Google id with a dot", [](CloudMetadata& t) {
              // The Google id check rejects an id with a dot, so Google fails; Oracle gets 404,
              // and Azure wins.
              t.answerGoogle("45.2");
              t.answerAzure(R"({"apiVersions":["2017-04-02"]})");
          },
          azureFragment },
        { "Google id with an underscore", [](CloudMetadata& t) { t.answerGoogle("a_b"); }, "" },
        { "Google id of 101 characters", [](CloudMetadata& t) { t.answerGoogle(std::string(101, '7')); }, "" },
        { "Google zone missing", [](CloudMetadata& t) {
              // This later rule for the zone path replaces the reply answerGoogle set; one missing
              // Google value fails the whole probe.
              t.answerGoogle("1");
              t.server.on("GET", "/computeMetadata/v1/instance/zone", HttpReply::withStatus(404));
          },
          "" },
        { "Azure versions not JSON", [](CloudMetadata& t) { t.answerAzure("apiVersions: 1"); }, "" },
        { "Azure versions empty", [](CloudMetadata& t) { t.answerAzure(R"({"apiVersions":[]})"); }, "" },
        { "Azure last version not a string", [](CloudMetadata& t) { t.answerAzure(R"({"apiVersions":["2017-04-02",5]})"); }, "" },
        { "Azure versions not a list", [](CloudMetadata& t) { t.answerAzure(R"({"apiVersions":"2017-04-02"})"); }, "" },
        { "Azure instance without compute", [](CloudMetadata& t) {
              // The later rule for /metadata/instance replaces azureDocument; without compute no
              // Azure fragment is built.
              t.answerAzure(R"({"apiVersions":["1"]})");
              t.server.on("GET", "/metadata/instance", HttpReply::ok(R"({"network":{}})"));
          },
          "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The server outlives the cases, so its rules and recorded requests are cleared each time;
        // a new platform object per case also starts with no kept result.
        server.clearRules();
        server.clearRequests();
        c.script(*this);
        const auto platform = makePlatformUtils(endpoints());
        // On a mismatch the request list is printed, to show which probes ran.
        EXPECT_EQ(platform->getCloudPlatformMetadata(requester), c.expected) << ::testing::PrintToString(paths());
    }
}

TEST_F(CloudMetadata, EndlessAnswersFailTheirProbesAtOnceAndKeepTheProcessSmall)
{
    // The first request of each provider's probe gets a reply that never ends.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             { "PUT", "/latest/api/token" }, { "GET", "/computeMetadata/v1/instance/id" }, { "GET", "/opc/v2/instance/" },
             { "GET", "/metadata/versions" } })
    {
        server.on(method, path, HttpReply::endless());
    }
    const auto platform = makePlatformUtils(endpoints());

    Common::HttpRequests::RequestConfig ordinary;
    ordinary.url = server.url("/unknown");
    // The plain GET to /unknown runs first and appears first in the request list; the probe result
    // is bracketed so that an empty answer still reads as [].
    const auto run = TestSupport::runMeasuringMemory([&] { requester->get(ordinary); },
                                                     [&] { return "[" + platform->getCloudPlatformMetadata(requester) + "]"; });

    // A negative growth is treated as a child that failed or timed out, and the message says
    // which.
    ASSERT_GE(run.peakGrowthKiB, 0) << (run.child.timedOut ? "the child did not finish in time" : run.child.err);
    EXPECT_EQ(run.result, "[]");
    // Each endless reply fails its probe after one request, and the sequence still goes on to
    // Azure.
    EXPECT_EQ(paths(), (std::vector<std::string>{ "GET /unknown", "PUT /latest/api/token", "GET /computeMetadata/v1/instance/id",
                                                  "GET /opc/v2/instance/", "GET /metadata/versions" }));
    // Four replies cut at the limit; an unbounded probe takes its whole second of streaming.
    EXPECT_LT(run.peakGrowthKiB, 128 * 1024);
    // Limits for all four endless probes together: under 128 MiB of growth and under 20 seconds.
    EXPECT_LT(run.elapsed, std::chrono::seconds(20));
}

TEST_F(CloudMetadata, ProviderHeadersAndTheLastAzureVersion)
{
    // Google fails through a 500 on hostname and Oracle through a 403, so every provider's
    // requests are made and their headers can be checked before Azure wins.
    answerGoogle("1-a");
    server.on("GET", "/computeMetadata/v1/instance/hostname", HttpReply::withStatus(500));
    server.on("GET", "/opc/v2/instance/", HttpReply::withStatus(403));
    // The last listed version is used as given, even one that is not a date and contains & and =,
    // and it lands unescaped in the query string.
    answerAzure(R"({"apiVersions":["2017-04-02","2021-02-01","zzz&x=1"]})");
    const auto platform = makePlatformUtils(endpoints());
    EXPECT_EQ(platform->getCloudPlatformMetadata(requester), azureFragment);
    for (const auto& request : server.requests())
    {
        SCOPED_TRACE(request.target);
        // rfind from position 0 tests whether the path starts with the prefix.
        if (request.path.rfind("/computeMetadata/", 0) == 0)
        {
            EXPECT_EQ(request.header("Metadata-Flavor"), "Google");
        }
        else if (request.path.rfind("/opc/", 0) == 0)
        {
            EXPECT_EQ(request.header("Authorization"), "Bearer Oracle");
        }
        else if (request.path.rfind("/metadata/", 0) == 0)
        {
            EXPECT_EQ(request.header("Metadata"), "True");
        }
    }
    EXPECT_EQ(paths().back(), "GET /metadata/instance?api-version=zzz&x=1");
}

TEST(CloudMetadataXml, BuildersGiveWholeFragmentsOrNothing)
{
    // A builder returns the whole fragment even when every required field is an empty string.
    EXPECT_EQ(awsMetadataToXml(awsDocument), awsFragment);
    EXPECT_EQ(awsMetadataToXml(R"({"region":"","accountId":"","instanceId":""})"),
              "<aws><region></region><accountId></accountId><instanceId></instanceId></aws>");
    EXPECT_EQ(oracleMetadataToXml(oracleDocument), oracleFragment);
    EXPECT_EQ(azureMetadataToXml(azureDocument), azureFragment);
    EXPECT_EQ(googleMetadataToXml("h<1>", "2", "z&"), "<google><hostname>h&lt;1&gt;</hostname><id>2</id><zone>z&amp;</zone></google>");
    // A missing field, a non-object, text that is not JSON, a null field and a leading comment
    // each make the AWS builder return empty rather than part of a fragment.
    for (const std::string& bad : { std::string(R"({"region":"r","accountId":"a"})"), std::string(R"(["region"])"),
                                    std::string("not json"), std::string(R"({"region":"r","accountId":"a","instanceId":null})"),
                                    std::string("/* c */ " + awsDocument) })
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(awsMetadataToXml(bad), "");
    }
    // A compute value that is not an object gives an empty Azure fragment.
    EXPECT_EQ(azureMetadataToXml(R"({"compute":"x"})"), "");
}

TEST(CloudMetadataXml, ControlCharactersOfAnAnswerAreLeftOutSoTheFragmentStaysWellFormed)
{
    // Characters below 0x20 are dropped except tab, newline and carriage return; DEL (0x7f) is
    // kept.
    EXPECT_EQ(awsMetadataToXml(R"({"region":"a\u0000b\u0001c\u001f","accountId":"\t\n\r","instanceId":"i\u007f"})"),
              "<aws><region>abc</region><accountId>\t\n\r</accountId><instanceId>i\x7f</instanceId></aws>");
    // The string is built with an explicit length of 3, so the embedded NUL is part of the
    // hostname and must be dropped.
    EXPECT_EQ(googleMetadataToXml(std::string("h\0x", 3), "1", "z\x02"),
              "<google><hostname>hx</hostname><id>1</id><zone>z</zone></google>");
}

TEST(CloudMetadataXml, GoogleIds)
{
    // The cases accept 1 to 100 letters, digits and hyphens, and reject empty, 101 characters,
    // dots, underscores, spaces, newlines and non-ASCII bytes.
    EXPECT_TRUE(isValidGoogleId("4520031799277581759"));
    EXPECT_TRUE(isValidGoogleId("a-Z-9"));
    EXPECT_TRUE(isValidGoogleId(std::string(100, 'a')));
    for (const std::string& bad : { std::string(), std::string(101, 'a'), std::string("a.b"), std::string("a_b"),
                                    std::string("a b"), std::string("a\n"), std::string("\xc3\xa9") })
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isValidGoogleId(bad));
    }
}

TEST(CloudMetadataXml, DefaultEndpointsAreTheRealServices)
{
    // A default-constructed object builds plain http URLs to the real services by putting its host
    // before the path.
    const CloudMetadataEndpoints defaults;
    EXPECT_EQ(defaults.instanceServiceUrl("/latest/api/token"), "http://169.254.169.254/latest/api/token");
    EXPECT_EQ(defaults.googleServiceUrl("/computeMetadata/v1/instance/id"),
              "http://metadata.google.internal/computeMetadata/v1/instance/id");
}

TEST(CloudMetadataXml, OneLocalServerCanStandInForEveryProviderBySetting)
{
#ifndef TARVEX_TEST_SEAMS
    // The host setting exists only in builds with the test-seams option, so elsewhere the test is
    // skipped.
    GTEST_SKIP() << "the cloud-metadata host setting exists only in builds with TARVEX_TEST_SEAMS=ON";
#endif
    struct Case
    {
        std::optional<std::string> setting;
        std::string instanceUrl;
        std::string googleUrl;
    };
    const std::string realInstance = "http://169.254.169.254/x";
    const std::string realGoogle = "http://metadata.google.internal/x";
    // A setting counts only as host or host:port with a port from 1 to 65535; an empty port, 0,
    // 65536, trailing letters or an empty host all fall back to the real services, as do unset and
    // empty.
    const std::vector<Case> cases{
        { std::nullopt, realInstance, realGoogle },
        { "", realInstance, realGoogle },
        { "127.0.0.1:8123", "http://127.0.0.1:8123/x", "http://127.0.0.1:8123/x" },
        { "localhost", "http://localhost/x", "http://localhost/x" },
        { "127.0.0.1:", realInstance, realGoogle },
        { "127.0.0.1:0", realInstance, realGoogle },
        { "127.0.0.1:65536", realInstance, realGoogle },
        { "127.0.0.1:80x", realInstance, realGoogle },
        { ":8123", realInstance, realGoogle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        // The variable is set, or absent for nullopt, for the scope of this iteration, and
        // fromEnvironment reads it within that scope.
        const TestSupport::ScopedEnvironmentVariable setting("TARVEX_CLOUD_METADATA_HOST", c.setting);
        const auto endpoints = CloudMetadataEndpoints::fromEnvironment();
        EXPECT_EQ(endpoints.instanceServiceUrl("/x"), c.instanceUrl);
        EXPECT_EQ(endpoints.googleServiceUrl("/x"), c.googleUrl);
    }
}

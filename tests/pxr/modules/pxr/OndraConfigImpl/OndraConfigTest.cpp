/*
 * Tests OndraConfig against an install root of its own, starting with the defaults of a new
 * object. It then covers how the management URL, certificate path, JWT expiry and Telmera state
 * are derived from the stored fields. Last comes a save that writes root.config, pxr.config and
 * pxr_policy.config under base/etc, and a load that reads them back.
 */
#include "ConfigTestFixture.h"

#include "pxr/OndraConfigImpl/OndraConfig.h"

#include "Common/ProxyUtils/ProxyUtils.h"

#include <gmock/gmock.h>

using Common::PXR::MessageRelay;
using Common::PXR::Proxy;
using pxr::OndraConfigImpl::OndraConfig;
using namespace ConfigTest;

namespace
{
    const std::string logger = "OndraConfigImpl";

    class OndraConfigTest : public InstallRootTest
    {
    };
} // namespace

TEST_F(OndraConfigTest, NewObjectAnswersWithTheDefaults)
{
    auto config = std::make_shared<OndraConfig>();
    // The calls go through the pxr::IConfig::IConfig interface, so these are the values its users
    // see.
    pxr::IConfig::IConfig& view = *config;
    EXPECT_EQ(view.getPxrUrl(), "");
    EXPECT_EQ(view.getPxrCertPath(), pathOf("base/pxr/certs/pxr.crt"));
    EXPECT_EQ(view.getJwtExpiryTime(), 0);
    EXPECT_FALSE(view.isTelmeraEnabled());
    EXPECT_TRUE(view.getProducts().empty());
    EXPECT_EQ(view.getPolicyProxy(), std::nullopt);
    EXPECT_TRUE(view.getUseDirect());
    EXPECT_TRUE(view.getUseSystemProxy());
    EXPECT_EQ(view.getCommandPollInterval(), 120);
    EXPECT_EQ(view.getPushFallbackInterval(), 120);
    EXPECT_EQ(view.getFlagsPollInterval(), 14400);
    EXPECT_EQ(view.getPolicyPollInterval(), 21600);
    EXPECT_EQ(view.getPushPingTimeoutInterval(), 90);
    EXPECT_EQ(view.getDailyDataLimit(), 262144000u);
    EXPECT_EQ(view.getJvxBatchSeconds().count(), 15);
    EXPECT_EQ(view.getJvxBatchSendPeriodSeconds().count(), 10);
    EXPECT_EQ(view.getJvxBatchTimeToLiveSeconds().count(), 1209600);
    EXPECT_EQ(view.getJvxBatchMaxSize(), 2900000u);
    EXPECT_EQ(view.getJvxBatchMaxItemSize(), 2900000u);
    EXPECT_EQ(
        view.getJvxQueueSettings(),
        (pxr::IConfig::JvxQueueSettings{ 1000000000, 50000000, 2900000, pathOf("base/var/jvx/queue") }));
    EXPECT_EQ(view.getInstallerProxy(), std::nullopt);
    EXPECT_EQ(view.getCurrentProxy().address, "");
    EXPECT_FALSE(view.getFirstFlag());
    EXPECT_FALSE(view.getSecondFlag());
    view.setReservedIdentifier("x");
    view.setReservedOption(true);
    // Setting the reserved identifier leaves the getter returning an empty string.
    EXPECT_EQ(view.getReservedIdentifier(), "");
    EXPECT_TRUE(messages().empty()) << logs.dump();
}

TEST_F(OndraConfigTest, ManagementUrlIsTheOriginOrTheRootUrlWithoutItsPath)
{
    // A set origin URL wins outright; otherwise the root URL is cut at the first '/' after the
    // host, keeping scheme, host and port, and a root URL with no '/' after the host, or no
    // scheme, gives an empty string.
    const struct
    {
        std::string origin;
        std::string rootUrl;
        std::string expected;
    } cases[] = {
        { "", "https://console.example:8443/tarvex/management/ep", "https://console.example:8443" },
        { "", "https://console.example/", "https://console.example" },
        { "", "https://console.example", "" },
        { "", "console.example/x", "" },
        { "https://origin.example", "https://console.example/path", "https://origin.example" },
    };
    for (const auto& c : cases)
    {
        OndraConfig config;
        config.setPxrOriginUrl(c.origin);
        config.setPxrUrl(c.rootUrl);
        EXPECT_EQ(config.getPxrUrl(), c.expected) << c.origin << " " << c.rootUrl;
    }
}

TEST_F(OndraConfigTest, CertificatePathTakesTheFirstNamedFileThatExists)
{
    const std::string custom = root.dir().writeFile("custom.pem", "");
    const std::string installed = root.dir().writeFile("installed.pem", "");
    const std::string directory = root.dir() / "base";
    const std::string missing = root.dir() / "missing.pem";
    const std::string fallback = pathOf("base/pxr/certs/pxr.crt");
    const std::string customWarning = "Custom PXR cert path specified but does not exist: ";
    const std::string installedWarning = "Install time PXR cert path specified but does not exist: ";
    // CAFILE is tried first, then pxrCert, then the fallback under base/pxr/certs; a named path
    // that is missing or a folder adds a warning, while an empty entry is skipped silently.
    const struct
    {
        std::string caFile;
        std::string pxrCert;
        std::string expected;
        std::vector<std::string> warnings;
    } cases[] = {
        { custom, installed, custom, {} },
        { directory, installed, installed, { customWarning + directory } },
        { missing, missing, fallback, { customWarning + missing, installedWarning + missing } },
        { "", installed, installed, {} },
        { "", "", fallback, {} },
    };
    for (const auto& c : cases)
    {
        write("base/etc/root.config", "CAFILE=" + c.caFile + "\npxrCert=" + c.pxrCert + "\n");
        OndraConfig config;
        config.loadRootConfig();
        // Clearing after the load means the compared warnings come from getPxrCertPath itself.
        logs.clear();
        EXPECT_EQ(config.getPxrCertPath(), c.expected);
        EXPECT_EQ(messages(), c.warnings) << logs.dump();
    }
}

TEST_F(OndraConfigTest, JwtExpiryIsReadAsANumber)
{
    const std::string warning = "JWT expiry time is invalid, failed to convert string to number with error: ";
    // A leading number is taken and trailing text ignored, negatives and the largest int64 are
    // accepted, an empty string gives 0 without a message, and text with no number gives 0 and a
    // warning.
    const struct
    {
        std::string expiry;
        std::int64_t expected;
        std::vector<std::string> messages;
    } cases[] = {
        { "", 0, {} },
        { "60", 60, {} },
        { "-5", -5, {} },
        { "1735689600s", 1735689600, {} },
        { "9223372036854775807", 9223372036854775807LL, {} },
        { "soon", 0, { warning + "Failed to find integer from output: 'soon'. Error message: stol" } },
    };
    for (const auto& c : cases)
    {
        logs.clear();
        OndraConfig config;
        config.setJwtExpiry(c.expiry);
        EXPECT_EQ(config.getJwtExpiryTime(), c.expected) << c.expiry;
        EXPECT_EQ(messages(), c.messages) << logs.dump();
    }
}

TEST_F(OndraConfigTest, TelmeraNeedsTheFeatureTheDataFeedAndADataLimit)
{
    // Telmera needs send-datafeed on, the exact upper-case name TELMERA among the features and a
    // daily limit above 0; disableTelmera then turns it off whatever the inputs.
    const struct
    {
        bool sendDatafeed;
        std::vector<std::string> features;
        std::uint64_t dailyLimit;
        bool expected;
    } cases[] = {
        { true, { "CORE", "TELMERA" }, 1, true },
        { false, { "TELMERA" }, 1, false },
        { true, { "telmera" }, 1, false },
        { true, { "TELMERA2" }, 1, false },
        { true, { "TELMERA" }, 0, false },
        { true, {}, 1, false },
    };
    for (const auto& c : cases)
    {
        OndraConfig config;
        config.setSendDatafeed(c.sendDatafeed);
        config.setFeatures(c.features);
        config.setDailyDataLimit(c.dailyLimit);
        EXPECT_EQ(config.isTelmeraEnabled(), c.expected);
        config.disableTelmera();
        EXPECT_FALSE(config.isTelmeraEnabled());
    }
}

TEST_F(OndraConfigTest, AuthenticationResultFillsEachFieldFromItsOwnPlace)
{
    OndraConfig config;
    // The four values fill tenant, device, JWT and expiry in that order, with the expiry text
    // converted to a number.
    config.setAuthenticationResult({ "tenant", "device", "jwt", "60" });
    EXPECT_EQ(config.getTenantId(), "tenant");
    EXPECT_EQ(config.getDeviceId(), "device");
    EXPECT_EQ(config.getJwtToken(), "jwt");
    EXPECT_EQ(config.getJwtExpiryTime(), 60);
}

TEST_F(OndraConfigTest, InstalledProductListIsEmptyWithoutAnInstalledFile)
{
    OndraConfig fresh;
    fresh.loadPxrConfigIfPresent();
    EXPECT_TRUE(fresh.getProducts().empty());
    EXPECT_TRUE(messages().empty()) << logs.dump();

    // Saved with an empty list, the file has no products line: loaded back, the list is empty
    // again, so the registration asks for all products.
    fresh.save();
    OndraConfig installed;
    installed.loadPxrConfigIfPresent();
    EXPECT_TRUE(installed.getProducts().empty());

    // The products line is split at commas, keeping the order.
    write("base/etc/pxr.config", "products=BASE,EDR\n");
    OndraConfig withProducts;
    withProducts.loadPxrConfigIfPresent();
    EXPECT_EQ(withProducts.getProducts(), (std::vector<std::string>{ "BASE", "EDR" }));
}

TEST_F(OndraConfigTest, RegistrationResultsSaveToThreeFilesAndLoadBack)
{
    ConfigOptions options;
    // The relay is given without a user name or password; after loading it carries those held in
    // the credential string set below.
    options.messageRelays = { { "relay.example", "8190", "", "", 5, "relay-id" } };
    const std::string credentials = Common::ProxyUtils::obfuscateProxyCreds("proxyuser", "proxypass");
    {
        OndraConfig config;
        config.loadRootConfig();
        config.setPxrToken("registration-token");
        config.setPxrUrl("https://console.example/tarvex/management/ep");
        config.setCustomerToken("customer-token");
        config.setRootProxy("http://proxy.example:3128");
        config.setPxrId("endpoint");
        config.setPxrPassword("password");
        config.setDeviceId("device");
        config.setTenantId("tenant");
        config.setJwtToken("jwt");
        config.setJwtExpiry("1735689600");
        config.setMessageRelays(options);
        config.setObfuscatedPolicyProxyCredentials(credentials);
        config.setCaFile("/custom/ca.pem");
        config.save();
    }
    EXPECT_TRUE(logs.has(logger, log4cplus::DEBUG_LOG_LEVEL, "Saving configs to disk"));
    // root.config holds these five entries in this order and is owner-only at 0600, while
    // pxr.config and pxr_policy.config are 0640, and save writes no jvx.conf.
    EXPECT_EQ(
        read("base/etc/root.config"),
        linesOf({ "CAFILE=/custom/ca.pem", "PXRURL=https://console.example/tarvex/management/ep", "PXRToken=registration-token",
                  "proxy=http://proxy.example:3128", "customerToken=customer-token" }));
    EXPECT_EQ(ownershipOf(pathOf("base/etc/root.config")).mode, 0600u);
    EXPECT_EQ(ownershipOf(pathOf("base/etc/pxr.config")).mode, 0640u);
    EXPECT_EQ(ownershipOf(pathOf("base/etc/pxr_policy.config")).mode, 0640u);
    EXPECT_FALSE(std::filesystem::exists(pathOf("base/etc/jvx.conf")));

    OndraConfig loaded;
    loaded.load();
    EXPECT_EQ(loaded.getPxrToken(), "registration-token");
    EXPECT_EQ(loaded.getCustomerToken(), "customer-token");
    // Saved as the full root URL, it reads back as scheme and host only.
    EXPECT_EQ(loaded.getPxrUrl(), "https://console.example");
    EXPECT_EQ(loaded.getPxrId(), "endpoint");
    EXPECT_EQ(loaded.getPxrPassword(), "password");
    EXPECT_EQ(loaded.getJwtExpiryTime(), 1735689600);
    // No relay id was set, so the written line was current_relay_id=None and reads back as the
    // text None.
    EXPECT_EQ(loaded.getCurrentRelayId(), "None");
    EXPECT_EQ(loaded.getObfuscatedPolicyProxyCredentials(), credentials);
    EXPECT_EQ(
        loaded.getMessageRelays(),
        (std::vector<MessageRelay>{ { "relay.example", "8190", "proxyuser", "proxypass", 5, "relay-id" } }));
    // Only credentials were set, not a proxy address, so no policy proxy is loaded.
    EXPECT_EQ(loaded.getPolicyProxy(), std::nullopt);
}

TEST_F(OndraConfigTest, PolicyProxyIsStoredWithFreshlyObfuscatedCredentials)
{
    OndraConfig config;
    // The stored credential string is built fresh from the given user name and password, and
    // clearPolicyProxy empties it along with the proxy.
    config.setPolicyProxy({ "proxy.example", "3128", "user", "secret" });
    EXPECT_EQ(config.getPolicyProxy(), (Proxy{ "proxy.example", "3128", "user", "secret" }));
    const auto stored = Common::ProxyUtils::deobfuscateProxyCreds(config.getObfuscatedPolicyProxyCredentials());
    EXPECT_EQ(stored.username, "user");
    EXPECT_EQ(stored.password, "secret");
    config.clearPolicyProxy();
    EXPECT_EQ(config.getPolicyProxy(), std::nullopt);
    EXPECT_EQ(config.getObfuscatedPolicyProxyCredentials(), "");
}

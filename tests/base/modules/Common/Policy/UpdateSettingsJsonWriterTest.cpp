/*
 * Checks toJsonSettings, the writer of UpdateSettings to JSON, against a golden file and against a
 * protobuf reader of the same document. The whole console policy plus installer values must match
 * the golden JSON and must not contain the plain proxy password. Read back through
 * fromJsonSettings, the settings must be equal except for the members the document leaves out.
 * Default settings still write a fixed set of fields, and copySubscriptionToProto leaves the id
 * out.
 */
#include "Common/Policy/ConfigurationSettings.pb.h"
#include "Common/Policy/SerialiseUpdateSettings.h"
#include "Common/Policy/UpdateSettingsFromPolicy.h"
#include "Common/Policy/UpdateSettingsJsonWriter.h"
#include "Common/UtilityImpl/StringUtils.h"

#include "PolicyFixture.h"
#include "RankedProximitySorter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateConfigProtobufReader.h"

#include <gtest/gtest.h>

using namespace Common::Policy;
using nlohmann::json;

namespace
{
    using TestSupport::ProtobufReading;

    // Writes the document to a temporary update_config.json and reads it with the protobuf reader.
    // A null message means the reader could not read it; the test is then marked failed, but the
    // reading is still returned.
    ProtobufReading readWithProtobuf(const std::string& document)
    {
        const TestSupport::TempDir work("policy-document");
        const auto reading = TestSupport::readUpdateConfigWithProtobuf(work.writeFile("update_config.json", document));
        if (reading.message.is_null())
        {
            ADD_FAILURE() << document;
        }
        return reading;
    }

    // What the installer adds to the settings made from the policy.
    UpdateSettings installerSettings()
    {
        const TestSupport::RankedProximitySorter sorter({"gw1.example.com", "gw2.example.com"});
        auto settings = updateSettingsFromPolicy(UpdatePolicy(TestSupport::consolePolicy()), sorter);
        // These members do not come from the policy, so they are set here as the installer would
        // set them before writing.
        settings.JWToken = "jwt.header.payload";
        settings.tenantId = "tenant-1";
        settings.deviceId = "device-1";
        settings.vigrelPath = "/opt/tarvex/base/bin/vigrel";
        settings.updateCacheCertPath = "/opt/tarvex/base/update/certs/cache_certificates.crt";
        settings.installArguments = {"--instdir", "/opt/tarvex"};
        settings.logLevel = 2;
        settings.forceReinstallAllProducts = true;
        return settings;
    }
} // namespace

TEST(UpdateSettingsJsonWriter, WholePolicyBecomesTheDocumentTheDownloaderReads)
{
    const UpdateSettings settings = installerSettings();
    const std::string document = toJsonSettings(settings);

    const std::string storedPassword = settings.policyProxy.getCredentials().getPassword();
    // The golden file holds @PASSWORD@ where the stored password goes, and it is filled from the
    // settings before comparing. Only the stored form, never the plain text, is expected in the
    // document.
    const json golden = json::parse(Common::StringUtils::replaceAll(
        TestSupport::readPolicyTestFile("update_config.golden.json"), "@PASSWORD@", storedPassword));
    EXPECT_EQ(json::parse(document), golden) << document;
    EXPECT_EQ(document.find(TestSupport::ProxyPassword), std::string::npos);

    const auto reading = readWithProtobuf(document);
    // The protobuf reading must give the same JSON as the golden file, so the writer's output and
    // the schema agree.
    EXPECT_EQ(reading.message, golden);

    // Read back, the settings are equal but for what the document does not carry.
    UpdateSettings expected = settings;
    expected.vigrelPath.clear();
    expected.forceReinstallAllProducts = false;
    // logLevel 2 is not kept as written: it comes back as VERBOSE.
    expected.logLevel = UpdateSettings::VERBOSE;
    // Subscription ids are left out of the document, so they read back empty.
    expected.primarySubscription.id.clear();
    for (auto& product : expected.products)
    {
        product.id.clear();
    }
    const UpdateSettings readBack = fromJsonSettings(document);
    EXPECT_EQ(readBack, expected);
    EXPECT_EQ(readBack.policyProxy.getCredentials().getDeobfuscatedPassword(), TestSupport::ProxyPassword);
}

TEST(UpdateSettingsJsonWriter, DefaultSettingsStillCarryEveryAlwaysSetField)
{
    const std::string document = toJsonSettings(UpdateSettings());
    const auto reading = readWithProtobuf(document);
    // These are the sorted dotted paths of the fields present for default settings. List members
    // and forceReinstallAllProducts are absent, and primarySubscription has no id.
    EXPECT_EQ(reading.present,
              (std::vector<std::string>{
                  "JWToken", "deviceId", "forcePausedUpdate", "forceUpdate", "logLevel", "primarySubscription",
                  "primarySubscription.baseVersion", "primarySubscription.fixedVersion", "primarySubscription.rigidName",
                  "primarySubscription.tag", "proxy", "proxy.credential", "proxy.credential.password",
                  "proxy.credential.proxyType", "proxy.credential.username", "proxy.url", "pvxVersion", "pvxVersion.name",
                  "pvxVersion.token", "tarvexKovURL", "tenantId", "updateCacheCertPath", "useSlowSupplements",
                  "useVesk3DeltaV3"}));
    // The default level is written as the name NORMAL.
    EXPECT_EQ(reading.message.at("logLevel"), "NORMAL");
    EXPECT_EQ(reading.message, json::parse(document));
    EXPECT_EQ(fromJsonSettings(document), UpdateSettings());
}

TEST(UpdateSettingsJsonWriter, SubscriptionCopyLeavesTheIdOut)
{
    PolicyProto::ConfigurationSettings::Subscription message;
    copySubscriptionToProto({"Line", "", "TAG", "", "id-1"}, &message);
    EXPECT_EQ(message.rigidname(), "Line");
    // Empty baseVersion and fixedVersion are still set on the message, so has_ is true for both.
    EXPECT_TRUE(message.has_baseversion());
    EXPECT_TRUE(message.has_fixedversion());
    EXPECT_FALSE(message.has_id());
}

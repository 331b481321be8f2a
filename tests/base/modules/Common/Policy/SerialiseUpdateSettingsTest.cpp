/*
 * Checks fromJsonSettings, which turns a JSON document into UpdateSettings. An empty object gives
 * the defaults, a full document fills each member, and small documents pin single conversions.
 * Each listed broken document surfaces as UpdatePolicySerialisationException, with a fixed message
 * prefix and a location in SerialiseUpdateSettings.cpp. Text that is not valid UTF-8 is refused
 * with std::invalid_argument instead.
 */
#include "Common/Policy/SerialiseUpdateSettings.h"
#include "Common/Policy/UpdatePolicySerialisationException.h"

#include <gtest/gtest.h>

namespace
{
    using Common::Policy::fromJsonSettings;
    using Common::Policy::UpdateSettings;

    TEST(SerialiseUpdateSettingsTest, emptyObjectGivesDefaultSettings)
    {
        EXPECT_EQ(fromJsonSettings("{}"), UpdateSettings{});
    }

    TEST(SerialiseUpdateSettingsTest, fullDocumentLandsInEveryMember)
    {
        // The lists hold duplicates and are unsorted, and there are unknown keys at the top level
        // and inside proxy. The checks below then show which members keep order and duplicates,
        // and that unknown keys are ignored rather than refused.
        const auto settings = fromJsonSettings(R"({
            "tarvexCdnURLs": ["https://cdn2", "https://cdn1", "https://cdn2"],
            "updateCache": ["b:1", "a:2", "a:2"],
            "messageRelay": ["b:1", "a:2", "a:2"],
            "releaseGroups": ["G2", "G1"],
            "suiteNames": ["s2", "s1", "s2"],
            "proxy": {"url": "http://proxy:3128", "unknownInner": 1,
                      "credential": {"username": "u", "password": "QOB1:xyz", "proxyType": "QOB"}},
            "JWToken": "jwt", "tenantId": "tenant", "deviceId": "device",
            "vigrelPath": "/usr/bin/vigrel",
            "installArguments": ["--b", "--a"],
            "logLevel": "VERBOSE",
            "forceReinstallAllProducts": true,
            "manifestNames": ["m2", "m1"], "optionalManifestNames": ["o1"],
            "primarySubscription": {"rigidName": "Base", "baseVersion": "1", "tag": "RECOMMENDED",
                                    "fixedVersion": "2023.1", "id": "p"},
            "products": [{"rigidName": "P"}, {"rigidName": "P"}],
            "features": ["F2", "F1", "F2"],
            "useSlowSupplements": true, "updateCacheCertPath": "/certs", "forceUpdate": true,
            "forcePausedUpdate": true, "pvxVersion": {"token": "tok", "name": "LTS 2023.1"},
            "tarvexKovURL": "https://kov", "useVesk3DeltaV3": true, "someFutureField": [1, 2]
        })");

        // Vector members keep both order and duplicates: cdn2 stays first and appears twice.
        EXPECT_EQ(settings.tarvexCdnURLs, (std::vector<std::string>{ "https://cdn2", "https://cdn1", "https://cdn2" }));
        EXPECT_EQ(settings.updateCache, (std::vector<std::string>{ "b:1", "a:2", "a:2" }));
        // Set members sort and merge, so the three relay entries become two, with a:2 before b:1.
        EXPECT_EQ(settings.messageRelay, (std::set<std::string>{ "a:2", "b:1" }));
        EXPECT_EQ(settings.releaseGroups, (std::set<std::string>{ "G1", "G2" }));
        EXPECT_EQ(settings.suiteNames, (std::set<std::string>{ "s1", "s2" }));
        EXPECT_EQ(settings.policyProxy.getAddress(), "http://proxy:3128");
        EXPECT_EQ(settings.policyProxy.getCredentials(), Common::Policy::ProxyCredentials("u", "QOB1:xyz", "QOB"));
        EXPECT_EQ(settings.JWToken, "jwt");
        EXPECT_EQ(settings.tenantId, "tenant");
        EXPECT_EQ(settings.deviceId, "device");
        // vigrelPath is not read from the document: the given path is dropped and the default
        // empty string stays.
        EXPECT_EQ(settings.vigrelPath, "");
        EXPECT_EQ(settings.installArguments, (std::vector<std::string>{ "--b", "--a" }));
        EXPECT_EQ(settings.logLevel, UpdateSettings::VERBOSE);
        EXPECT_TRUE(settings.forceReinstallAllProducts);
        EXPECT_EQ(settings.manifestNames, (std::vector<std::string>{ "m2", "m1" }));
        EXPECT_EQ(settings.optionalManifestNames, (std::vector<std::string>{ "o1" }));
        EXPECT_EQ(
            settings.primarySubscription,
            (Common::Policy::ProductSubscription{ "Base", "1", "RECOMMENDED", "2023.1", "p" }));
        // Both products survive although their rigidName is the same, so products are not merged.
        ASSERT_EQ(settings.products.size(), 2U);
        EXPECT_EQ(settings.products[1].rigidName, "P");
        EXPECT_EQ(settings.features, (std::vector<std::string>{ "F2", "F1", "F2" }));
        EXPECT_TRUE(settings.useSlowSupplements);
        EXPECT_EQ(settings.updateCacheCertPath, "/certs");
        EXPECT_TRUE(settings.forceUpdate);
        EXPECT_TRUE(settings.forcePausedUpdate);
        EXPECT_EQ(settings.pvxVersion, (Common::Policy::PvxVersion{ "LTS 2023.1", "tok" }));
        EXPECT_EQ(settings.tarvexKovURL, "https://kov");
        EXPECT_TRUE(settings.useVesk3DeltaV3);
    }

    TEST(SerialiseUpdateSettingsTest, smallDocumentsTable)
    {
        // logLevel accepts a number as well as a name, and 1 maps to VERBOSE.
        EXPECT_EQ(fromJsonSettings(R"({"logLevel": 1})").logLevel, UpdateSettings::VERBOSE);
        EXPECT_EQ(fromJsonSettings(R"({"logLevel": "NORMAL"})").logLevel, UpdateSettings::NORMAL);
        // A null string value reads as empty rather than failing.
        EXPECT_EQ(fromJsonSettings(R"({"JWToken": null})").JWToken, "");

        const auto proxyWithoutCredential = fromJsonSettings(R"({"proxy": {"url": "proxy:8080"}})");
        EXPECT_EQ(proxyWithoutCredential.policyProxy.getAddress(), "proxy:8080");
        // A proxy without a credential object gets credentials whose three parts are all empty.
        EXPECT_EQ(proxyWithoutCredential.policyProxy.getCredentials(), Common::Policy::ProxyCredentials("", "", ""));
    }

    TEST(SerialiseUpdateSettingsTest, brokenDocumentsThrowTheParseException)
    {
        // Covers empty text, an unterminated string, a top-level array, a number where a bool is
        // expected, an array where a string is expected, and a product that is not an object.
        for (const std::string& text : { std::string(""), std::string(R"({"JWToken": "abc)"), std::string("[1]"),
                                        std::string(R"({"forceUpdate": 3})"),
                                        std::string(R"({"JWToken": []})"),
                                        std::string(R"({"products": [3]})") })
        {
            try
            {
                fromJsonSettings(text);
                // Reached only if nothing was thrown. Any other exception type leaves the try and
                // fails the test on its own.
                ADD_FAILURE() << "accepted: " << text;
            }
            catch (const Common::Policy::UpdatePolicySerialisationException& exception)
            {
                // rfind with start position 0 can only match at offset 0, so this is a prefix test
                // on the message.
                EXPECT_EQ(std::string(exception.what()).rfind("Failed to process json message with error: ", 0), 0U)
                    << exception.what();
                EXPECT_NE(exception.what_with_location().find("SerialiseUpdateSettings.cpp"), std::string::npos);
            }
        }
    }

    TEST(SerialiseUpdateSettingsTest, textThatIsNotUtf8IsRefusedByTheUtf8Check)
    {
        // The error is std::invalid_argument, not the parse exception, so this refusal does not go
        // through the JSON error path.
        EXPECT_THROW(fromJsonSettings("{\"JWToken\": \"\xC3\x28\"}"), std::invalid_argument);
    }
} // namespace

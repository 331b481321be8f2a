/*
 * Checks ConfigurationDataUtil::checkIfShouldForceInstallAllProducts, which compares new update
 * settings with previous ones and logs its reason. settingsWith builds the settings, and the
 * previous ones go through verified so that the comparison runs at all. The table shows that
 * product and feature order is ignored, while case and duplicates matter. Versions and tags are
 * ignored, forceReinstallAllProducts forces a reinstall, and unverified previous settings give
 * false even then.
 */
#include "Common/UpdateUtilities/ConfigurationDataUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
    using Common::Policy::ProductSubscription;
    using Common::Policy::UpdateSettings;
    using UpdateUtilities::ConfigurationDataUtil;

    // A CDN URL and a base rigidName are set so that the previous settings can pass
    // verifySettingsAreValid.
    UpdateSettings settingsWith(const std::vector<std::string>& products, const std::vector<std::string>& features)
    {
        UpdateSettings settings;
        settings.tarvexCdnURLs = { "https://cdn" };
        settings.primarySubscription.rigidName = "Base";
        for (const auto& name : products)
        {
            settings.products.push_back(ProductSubscription{ name, "1", "RECOMMENDED", "", "" });
        }
        settings.features = features;
        return settings;
    }

    // The previous settings must pass verifySettingsAreValid; without that, the comparison stops,
    // as the last test shows.
    UpdateSettings verified(UpdateSettings settings)
    {
        EXPECT_TRUE(settings.verifySettingsAreValid());
        return settings;
    }

    TEST(ConfigurationDataUtilTest, decisionTable)
    {
        struct Case
        {
            std::vector<std::string> newProducts, newFeatures, oldProducts, oldFeatures;
            bool expected;
            std::string message;
        };
        // Reordering alone gives false. A,A against A,B gives true, X,X against X gives true, and
        // a against A counts as a changed subscription.
        const std::vector<Case> cases{
            { { "A" }, { "X" }, { "A" }, { "X" }, false, "No difference between new update config and previous update config." },
            { { "A", "B" }, { "X" }, { "A" }, { "X" }, true, "Found new subscription or features in update configuration." },
            { { "A", "A" }, { "X" }, { "A", "B" }, { "X" }, true, "Subscription list in update configuration has changed." },
            { { "A", "B" }, { "X", "Y" }, { "B", "A" }, { "Y", "X" }, false, "No difference between new update config and previous update config." },
            { { "A" }, { "X", "X" }, { "A" }, { "X" }, true, "Found new subscription or features in update configuration." },
            { { "A" }, { "X", "Y" }, { "A" }, { "X", "Z" }, true, "Feature list in update configuration has changed." },
            { { "a" }, { "X" }, { "A" }, { "X" }, true, "Subscription list in update configuration has changed." },
        };
        for (const auto& testCase : cases)
        {
            TestSupport::LogCapture logs;
            const auto result = ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(
                settingsWith(testCase.newProducts, testCase.newFeatures),
                verified(settingsWith(testCase.oldProducts, testCase.oldFeatures)));
            EXPECT_EQ(result, testCase.expected) << testCase.message;
            EXPECT_TRUE(logs.has("UpdateUtilities", log4cplus::DEBUG_LOG_LEVEL, testCase.message)) << logs.dump();
        }
    }

    TEST(ConfigurationDataUtilTest, onlyTheSubscribedNamesCountNotTheirVersions)
    {
        auto newSettings = settingsWith({ "A" }, {});
        newSettings.products[0].tag = "BETA";
        newSettings.products[0].fixedVersion = "2024.1";
        // Only tag and fixedVersion differ, which gives false.
        EXPECT_FALSE(ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(newSettings, verified(settingsWith({ "A" }, {}))));

        newSettings.forceReinstallAllProducts = true;
        // The same names with forceReinstallAllProducts set on the new settings give true.
        EXPECT_TRUE(ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(newSettings, verified(settingsWith({ "A" }, {}))));
    }

    TEST(ConfigurationDataUtilTest, unverifiedPreviousSettingsNeverForce)
    {
        auto newSettings = settingsWith({ "A", "B" }, {});
        newSettings.forceReinstallAllProducts = true;
        TestSupport::LogCapture logs;
        // Default-constructed previous settings are not verified, so even the forcing flag and a
        // new product give false.
        EXPECT_FALSE(ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(newSettings, UpdateSettings{}));
        EXPECT_TRUE(logs.has(
            "UpdateUtilities", log4cplus::DEBUG_LOG_LEVEL, "Previous update configuration data has not been set or verified."));
    }
} // namespace

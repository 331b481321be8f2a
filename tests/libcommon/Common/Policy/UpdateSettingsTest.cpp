#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/Policy/UpdateSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Common::Policy::PolicyProxy;
using Common::Policy::ProxyCredentials;
using Common::Policy::UpdateSettings;

namespace
{
    // Builds the smallest settings that pass validation: one CDN URL, an https Kov URL and a
    // primary rigid name. Each case changes one thing from here.
    UpdateSettings validSettings()
    {
        UpdateSettings settings;
        settings.tarvexCdnURLs = {"https://cdn.example/update"};
        settings.tarvexKovURL = "https://kov.example/v1";
        settings.primarySubscription.rigidName = "BaseProduct";
        return settings;
    }
} // namespace

TEST(UpdateSettings, DefaultValueIsEmptyAndNotVerified)
{
    const UpdateSettings settings;
    EXPECT_TRUE(settings.tarvexCdnURLs.empty());
    EXPECT_TRUE(settings.tarvexKovURL.empty());
    // None of the boolean options is on by default.
    EXPECT_FALSE(settings.forceUpdate || settings.forcePausedUpdate || settings.useVesk3DeltaV3 ||
                 settings.useSlowSupplements || settings.forceReinstallAllProducts);
    EXPECT_EQ(settings.logLevel, UpdateSettings::NORMAL);
    EXPECT_EQ(settings.policyProxy, PolicyProxy("", ProxyCredentials("", "", "")));
    // A fresh object has not been verified.
    EXPECT_FALSE(settings.isVerified());
}

TEST(UpdateSettings, ValidityRule)
{
    struct Case
    {
        std::string name;
        void (*change)(UpdateSettings&);
        bool valid;
    };
    // The valid cases show that a Kov URL may be empty and that an update cache can replace the
    // CDN list. Entries are only checked for presence, not format.
    const std::vector<Case> cases{
        {"complete", [](UpdateSettings&) {}, true},
        {"no Kov URL", [](UpdateSettings& s) { s.tarvexKovURL.clear(); }, true},
        {"update cache instead of CDN", [](UpdateSettings& s) { s.tarvexCdnURLs.clear(); s.updateCache = {"uc:8191"}; }, true},
        {"bad entries are not judged here", [](UpdateSettings& s) { s.tarvexCdnURLs = {"not a url"}; s.updateCache = {""}; }, true},
        {"install arguments", [](UpdateSettings& s) { s.installArguments = {"--a", "b"}; }, true},
        {"no CDN and no update cache", [](UpdateSettings& s) { s.tarvexCdnURLs.clear(); }, false},
        {"plain http Kov URL", [](UpdateSettings& s) { s.tarvexKovURL = "http://kov.example"; }, false},
        {"upper-case scheme", [](UpdateSettings& s) { s.tarvexKovURL = "HTTPS://kov.example"; }, false},
        {"no primary rigid name", [](UpdateSettings& s) { s.primarySubscription.rigidName.clear(); }, false},
        {"empty install argument", [](UpdateSettings& s) { s.installArguments = {"--a", ""}; }, false},
    };
    for (const auto& c : cases)
    {
        auto settings = validSettings();
        c.change(settings);
        // The result must be stored as well as returned, so isVerified agrees with it.
        EXPECT_EQ(settings.verifySettingsAreValid(), c.valid) << c.name;
        EXPECT_EQ(settings.isVerified(), c.valid) << c.name;
    }
    // A later failing check replaces an earlier success.
    auto settings = validSettings();
    ASSERT_TRUE(settings.verifySettingsAreValid());
    settings.primarySubscription.rigidName.clear();
    EXPECT_FALSE(settings.verifySettingsAreValid());
    EXPECT_FALSE(settings.isVerified());
}

TEST(UpdateSettings, PolicyProxyKeepsThePasswordObfuscatedUntilAskedFor)
{
    UpdateSettings settings;
    settings.setPolicyProxy(Common::PXR::Proxy{"http://proxy.example", "3128", "alice", "s3cret"});
    const auto& credentials = settings.policyProxy.getCredentials();
    EXPECT_EQ(settings.policyProxy.getAddress(), "http://proxy.example:3128");
    EXPECT_EQ(credentials.getUsername(), "alice");
    EXPECT_NE(credentials.getPassword(), "s3cret");
    EXPECT_EQ(credentials.getProxyType(), ProxyCredentials::ObfuscatedType);
    EXPECT_EQ(credentials.getDeobfuscatedPassword(), "s3cret");

    // An empty port adds no ':'. Empty user and password give empty credentials with an empty
    // type.
    settings.setPolicyProxy(Common::PXR::Proxy{"proxy.example", "", "", ""});
    EXPECT_EQ(settings.policyProxy, PolicyProxy("proxy.example", ProxyCredentials("", "", "")));

    // Clear-text sources have an empty type; a corrupt obfuscated password throws.
    EXPECT_EQ(ProxyCredentials("bob", "plain").getDeobfuscatedPassword(), "plain");
    EXPECT_THROW(ProxyCredentials("bob", "garbage", ProxyCredentials::ObfuscatedType).getDeobfuscatedPassword(),
                 Common::Obfuscation::IObfuscationException);
}

TEST(UpdateSettings, DefaultServiceUrlsAreDeploymentSettings)
{
    // With no overrides, the Kov default is an https URL and the CDN default list is non-empty.
    EXPECT_EQ(UpdateSettings::DefaultTarvexKovUrl().rfind("https://", 0), 0u);
    EXPECT_FALSE(UpdateSettings::DefaultTarvexCDNUrls().empty());
    ::setenv("TARVEX_DEFAULT_KOV_URL", "https://kov.test", 1);
    ::setenv("TARVEX_DEFAULT_CDN_URLS", "https://a.test,,https://b.test", 1);
    EXPECT_EQ(UpdateSettings::DefaultTarvexKovUrl(), "https://kov.test");
    EXPECT_EQ(UpdateSettings::DefaultTarvexCDNUrls(), (std::vector<std::string>{"https://a.test", "https://b.test"}));
    ::unsetenv("TARVEX_DEFAULT_KOV_URL");
    ::unsetenv("TARVEX_DEFAULT_CDN_URLS");
}

TEST(UpdateSettings, MessageRelaysAreSortedAndUnique)
{
    UpdateSettings settings;
    settings.messageRelay.insert("b:1");
    settings.messageRelay.insert("a:2");
    settings.messageRelay.insert("b:1");
    // Inserting "b:1" twice keeps one copy, and the set iterates in sorted order.
    EXPECT_EQ(settings.messageRelay, (std::set<std::string>{"a:2", "b:1"}));
    const UpdateSettings copy = settings;
    EXPECT_EQ(copy, settings);
}

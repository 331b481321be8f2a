/*
 * Checks the string helpers behind proxy options, and the proxy read from a config map's proxy,
 * proxyUsername and proxyPassword entries.
 */
#include "pxr/PxrConnection/ProxyOptions.h"

#include <gtest/gtest.h>

using namespace pxr::PxrConnection;

// replaceInOrder replaces one occurrence per pair, searching from the end of the previous
// replacement. Tracing ab with b then a: b at index 1 becomes B, the search for a starts after it
// and finds nothing, giving aB. A pair that is not found leaves later pairs unapplied, so c in abc
// stays, and an empty pattern matches at the start.
TEST(PxrProxyOptions, ReplaceInOrderAppliesEachPairOnceAfterThePrevious)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        std::string text;
        Pairs pairs;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             { "ab", { { "b", "B" }, { "a", "A" } }, "aB" },
             { "abab", { { "a", "1" }, { "a", "2" } }, "1b2b" },
             { "abc", { { "x", "X" }, { "c", "C" } }, "abc" },
             { "abc", { { "", "<" }, { "b", "B" } }, "<aBc" },
             { "a", { { "ab", "X" } }, "a" },
             { "", {}, "" },
         })
    {
        EXPECT_EQ(replaceInOrder(c.text, c.pairs), c.expected) << c.text;
    }
    // stripManagementPath removes only the first occurrence of the management path.
    EXPECT_EQ(stripManagementPath("https://c:443/tarvex/management/ep"), "https://c:443");
    EXPECT_EQ(stripManagementPath("https://c/tarvex/management/ep/x/tarvex/management/ep"),
              "https://c/x/tarvex/management/ep");
    EXPECT_EQ(stripManagementPath("https://c/other"), "https://c/other");
}

// The proxy text is split into address and port, a scheme staying in the address. Option
// credentials are used only when both are non-empty, and a user named inside the proxy text wins
// over them, with an empty password.
TEST(PxrProxyOptions, ProxyComesFromTheProxyOptionWithOptionCredentialsOnlyAsAPair)
{
    struct Case
    {
        std::map<std::string, std::string> config;
        std::optional<Common::PXR::Proxy> expected;
    };
    for (const auto& c : std::vector<Case>{
             { {}, std::nullopt },
             { { { "proxy", "::not a proxy::" } }, std::nullopt },
             { { { "proxy", "http://h:8080" } }, Common::PXR::Proxy{ "http://h", "8080", "", "" } },
             { { { "proxy", "h:1" }, { "proxyUsername", "u" }, { "proxyPassword", "p" } },
               Common::PXR::Proxy{ "h", "1", "u", "p" } },
             { { { "proxy", "h:1" }, { "proxyUsername", "u" }, { "proxyPassword", "" } },
               Common::PXR::Proxy{ "h", "1", "", "" } },
             { { { "proxy", "h:1" }, { "proxyPassword", "p" } }, Common::PXR::Proxy{ "h", "1", "", "" } },
             { { { "proxy", "mine@h:1" }, { "proxyUsername", "u" }, { "proxyPassword", "p" } },
               Common::PXR::Proxy{ "h", "1", "mine", "" } },
         })
    {
        ConfigOptions options;
        options.config = c.config;
        EXPECT_EQ(getProxyFromOptions(options), c.expected) << (c.config.count("proxy") ? c.config.at("proxy") : "");
    }
}

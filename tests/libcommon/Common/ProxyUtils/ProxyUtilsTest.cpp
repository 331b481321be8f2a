/*
 * Tests the proxy-text parser and the round trip of stored proxy credentials. proxyFromString is
 * run over a table of inputs, each paired with the Proxy it must yield, or with nullopt when the
 * text must be refused. The credential tests check two things. Both stored forms must decode into
 * separate username and password fields. Input that could not decode back unchanged must be
 * rejected with the exception type imported above.
 */
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"
#include "Common/ProxyUtils/ProxyUtils.h"

#include <gtest/gtest.h>

using namespace Common::ProxyUtils;
using Common::Obfuscation::IObfuscationException;
using Common::PXR::Proxy;

TEST(ProxyFromString, ReadsTheProxyTextsCallersPass)
{
    // Each row pairs an input with the expected result, and nullopt marks text the parser must
    // refuse.
    struct Case
    {
        std::string text;
        std::optional<Proxy> expected;
    };
    // The accepted rows show the parsing rules. Surrounding whitespace is trimmed. An http or
    // https scheme stays on the host, lowercased. One trailing slash is dropped. The username ends
    // at the first colon and the password runs to the last '@'. A bracketed IPv6 host keeps its
    // brackets. The refused rows cover empty or blank text, other schemes, an empty, non-numeric
    // or out-of-range port (0 and 65536), extra colons, a path, an embedded space, a missing host
    // and an unclosed bracket.
    const std::vector<Case> cases{
        {"proxy.example:3128", Proxy{"proxy.example", "3128", "", ""}},
        {"  10.1.2.3:8080\n", Proxy{"10.1.2.3", "8080", "", ""}},
        {"proxy.example", Proxy{"proxy.example", "", "", ""}},
        {"http://proxy.example:3128/", Proxy{"http://proxy.example", "3128", "", ""}},
        {"HTTPS://proxy.example:443", Proxy{"https://proxy.example", "443", "", ""}},
        {"http://bob:pa:ss@w@proxy.example:3128", Proxy{"http://proxy.example", "3128", "bob", "pa:ss@w"}},
        {"bob@proxy.example:3128", Proxy{"proxy.example", "3128", "bob", ""}},
        {"[::1]:3128", Proxy{"[::1]", "3128", "", ""}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"socks5://proxy.example:1080", std::nullopt},
        {"proxy.example:", std::nullopt},
        {"proxy.example:80a", std::nullopt},
        {"proxy.example:0", std::nullopt},
        {"proxy.example:65536", std::nullopt},
        {"a:1:2", std::nullopt},
        {"http://proxy.example:3128/path", std::nullopt},
        {"proxy example:3128", std::nullopt},
        {"http://:3128", std::nullopt},
        {"[::1", std::nullopt},
    };
    for (const auto& c : cases)
    {
        // The input is printed in quotes so that leading or trailing whitespace in a failing row
        // stays visible.
        EXPECT_EQ(proxyFromString(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(ProxyCredentialsObfuscation, BothStoredFormsReadBackAsNamedFields)
{
    // A password with a colon and a space survives the pair form whole, so the pair form does not
    // split at the password's colon.
    const auto fromPair = deobfuscateProxyCreds(obfuscateProxyCreds("alice", "pa:ss word"));
    EXPECT_EQ(fromPair.username, "alice");
    EXPECT_EQ(fromPair.password, "pa:ss word");

    // The installer stores the whole "user:password" text of its environment obfuscated.
    const auto fromWholeText = deobfuscateProxyCreds(Common::ObfuscationImpl::QOBObfuscate("bob:secret"));
    // After decoding, the whole text is split at its first colon into username and password.
    EXPECT_EQ(fromWholeText.username, "bob");
    EXPECT_EQ(fromWholeText.password, "secret");

    // An empty username and password still round-trip to empty fields rather than failing.
    const auto empty = deobfuscateProxyCreds(obfuscateProxyCreds("", ""));
    EXPECT_EQ(empty.username, "");
    EXPECT_EQ(empty.password, "");
}

TEST(ProxyCredentialsObfuscation, RefusesWhatWouldNotReadBack)
{
    // A colon in the username is refused when storing, because the whole-text form splits at the
    // first colon and would return a different name.
    EXPECT_THROW(obfuscateProxyCreds("user:name", "x"), IObfuscationException);
    // Whole text with no colon has no separator, so it cannot be split into fields.
    EXPECT_THROW(deobfuscateProxyCreds(Common::ObfuscationImpl::QOBObfuscate("no separator")), IObfuscationException);
    // Plain text that was never encoded is refused rather than read as credentials.
    EXPECT_THROW(deobfuscateProxyCreds("alice:secret"), IObfuscationException);
}

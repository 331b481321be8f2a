#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Common::ObfuscationImpl;
using Common::Obfuscation::IObfuscationException;

TEST(QOBObfuscate, RoundTripsAnyTextAndNeverRepeatsItself)
{
    // The explicit length 3 keeps the embedded NUL. Together these cover empty, punctuation,
    // binary and long input.
    for (const std::string& clear : {std::string(), std::string("user:p@ss:word"), std::string("\0\xff\n", 3),
                                    std::string(10000, 'x')})
    {
        const auto once = QOBObfuscate(clear);
        const auto twice = QOBObfuscate(clear);
        EXPECT_EQ(once.rfind("QOB1:", 0), 0u);
        EXPECT_NE(once, twice); // random nonce
        // Searching for an empty string would always match at 0, so "\x01" stands in to keep the
        // check meaningful.
        EXPECT_EQ(once.find(clear.empty() ? "\x01" : clear), std::string::npos);
        EXPECT_EQ(QOBDeobfuscate(once), clear);
        EXPECT_EQ(QOBDeobfuscate(twice), clear);
    }
}

TEST(QOBObfuscate, CorruptOrForeignTextThrowsTheObfuscationException)
{
    const auto good = QOBObfuscate("alice:secret");
    std::string flipped = good;
    // Index 10 lies past the five-character prefix, inside the encoded body. Swapping A and B
    // changes exactly one character.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::vector<std::string> corrupt{
        "",
        "alice:secret",                      // clear text
        "QOB1:",                             // nothing after the prefix
        "QOB1:AAAA",                         // too short for nonce and tag
        "QOB1:!!!!" + good.substr(9),        // not base64
        good.substr(0, good.size() - 4),     // cut short
        flipped,                             // altered
        "QOB2:" + good.substr(5),            // unknown version
    };
    for (const auto& text : corrupt)
    {
        EXPECT_THROW(QOBDeobfuscate(text), IObfuscationException) << text;
    }
}

TEST(QOBObfuscate, KeyIsASettingWithAFixedDefault)
{
    const auto underDefault = QOBObfuscate("alice:secret");
    ::setenv(ObfuscationKeyVariable, "another deployment key", 1);
    const auto underOther = QOBObfuscate("alice:secret");
    EXPECT_EQ(QOBDeobfuscate(underOther), "alice:secret");
    EXPECT_THROW(QOBDeobfuscate(underDefault), IObfuscationException);
    ::setenv(ObfuscationKeyVariable, DefaultObfuscationKey, 1);
    // Setting the default value explicitly behaves like leaving the variable unset.
    EXPECT_EQ(QOBDeobfuscate(underDefault), "alice:secret");
    ::unsetenv(ObfuscationKeyVariable);
    EXPECT_EQ(QOBDeobfuscate(underDefault), "alice:secret");
}

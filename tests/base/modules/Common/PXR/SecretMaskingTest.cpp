/*
 * Checks that maskSecretsInJsonText replaces the whole value of each secret-named member with
 * "***", at any depth and whatever its type. It then re-serialises the JSON with sorted keys.
 * Non-JSON text, a bare string and empty text come back unchanged. The cases match capitalised and
 * compound names, and isSecretName accepts header names such as Cookie but not User-Agent.
 */
#include "Common/PXR/SecretMasking.h"

#include <gtest/gtest.h>

TEST(PxrSecretMasking, MasksSecretMembersAtAnyDepthAndLeavesOtherTextAlone)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             { R"({"access_token":"a","expires_in":5})", R"({"access_token":"***","expires_in":5})" },
             { R"([{"x":{"Password":{"deep":1}}},{"jwtToken":"j","regToken":"r"}])",
               R"([{"x":{"Password":"***"}},{"jwtToken":"***","regToken":"***"}])" },
             { R"({"proxyCredentials":"c","clientSecret":"s","name":"n"})",
               R"({"clientSecret":"***","name":"n","proxyCredentials":"***"})" },
             { "not json password=x", "not json password=x" },
             { "\"password\"", "\"password\"" },
             { "", "" },
         })
    {
        EXPECT_EQ(PxrUtils::maskSecretsInJsonText(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(PxrUtils::isSecretName("Cookie"));
    EXPECT_TRUE(PxrUtils::isSecretName("Proxy-Authorization"));
    EXPECT_FALSE(PxrUtils::isSecretName("User-Agent"));
}

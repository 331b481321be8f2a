/*
 * Replaces the values of secret-named JSON members with MaskedValue before documents or texts are
 * logged. isSecretName decides by a case-insensitive substring match, and maskMembers walks
 * objects and arrays recursively, in place, for both public entry points.
 */
#include "Common/PXR/SecretMasking.h"

#include "Common/NlohmannJsonHelpers/NlohmannJsonHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace PxrUtils
{
    namespace
    {
        std::string lowerCase(std::string text)
        {
            // Each byte goes to tolower as unsigned char, which keeps bytes above 127 valid
            // arguments.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        }

        void maskMembers(nlohmann::json& value)
        {
            if (value.is_object())
            {
                for (auto& [key, member] : value.items())
                {
                    if (isSecretName(key))
                    {
                        // The whole value is replaced, objects and arrays included, and nothing
                        // below it is visited.
                        member = MaskedValue;
                    }
                    else
                    {
                        maskMembers(member);
                    }
                }
            }
            else if (value.is_array())
            {
                for (auto& element : value)
                {
                    maskMembers(element);
                }
            }
        }
    } // namespace

    bool isSecretName(const std::string& name)
    {
        // Any occurrence counts: "accessToken", "X-Auth-Token" and "Set-Cookie" are secret names,
        // "author" is not.
        static constexpr std::array<const char*, 8> secretWords{
            "password", "passwd", "token", "jwt", "credential", "secret", "cookie", "authorization"
        };
        const std::string lower = lowerCase(name);
        return std::any_of(secretWords.begin(), secretWords.end(), [&lower](const char* word) {
            return lower.find(word) != std::string::npos;
        });
    }

    nlohmann::json maskSecrets(nlohmann::json document)
    {
        maskMembers(document);
        return document;
    }

    std::string maskSecretsInJsonText(const std::string& text)
    {
        // Parsed without exceptions; a failure marks the result as discarded.
        nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        // Invalid JSON and scalars such as a bare string or number are returned as given, since
        // they hold no member names.
        if (document.is_discarded() || !document.is_structured())
        {
            return text;
        }
        maskMembers(document);
        return Common::NlohmannJsonHelpers::dumpJsonReplace(document);
    }
} // namespace PxrUtils

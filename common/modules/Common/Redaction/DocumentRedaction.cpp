/*
 * Masks secrets in JSON documents and text bodies before they are logged. redacted walks a value
 * recursively and carries a flag that is set once a member's name passes isSecretName;
 * redactedMember decides that flag for each member, and strings outside a secret only have URL
 * user information masked. redactedJsonText parses without exceptions and accepts only objects and
 * arrays. redactDocumentText falls back to masking URLs in the text and then tries parsing again.
 * redactReceivedText shows nothing of a body that is not a structured document except its size and
 * the reason.
 */
#include "Common/Redaction/DocumentRedaction.h"

#include "Common/Redaction/UrlRedaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace Common::Redaction
{
    namespace
    {
        std::string lowerCase(std::string text)
        {
            // The character goes through unsigned char so that bytes above 127 do not reach
            // std::tolower as negative values.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        // Inside a secret-named object these say whose credentials they are and of what kind,
        // not what they are; the log names users elsewhere too.
        bool isDescriptorName(const std::string& name)
        {
            const std::string lower = lowerCase(name);
            return lower == "username" || lower == "proxytype";
        }

        nlohmann::json redacted(const nlohmann::json& value, bool insideSecret);

        nlohmann::json redactedMember(const std::string& name, const nlohmann::json& value, bool insideSecret)
        {
            // Only a scalar descriptor escapes masking: in
            // {"proxyCredentials":{"username":"u","password":"p"}} the name "u" stays and "p"
            // becomes the mask, while a "username" holding an object or array keeps the secret
            // flag.
            if (insideSecret && isDescriptorName(name) && !value.is_structured())
            {
                return redacted(value, false);
            }
            // Once inside a secret, the flag stays set for every nested member, whatever its name.
            return redacted(value, insideSecret || isSecretName(name));
        }

        nlohmann::json redacted(const nlohmann::json& value, bool insideSecret)
        {
            if (value.is_object())
            {
                nlohmann::json copy = nlohmann::json::object();
                for (const auto& [name, member] : value.items())
                {
                    copy[name] = redactedMember(name, member, insideSecret);
                }
                return copy;
            }
            if (value.is_array())
            {
                nlohmann::json copy = nlohmann::json::array();
                for (const auto& entry : value)
                {
                    copy.push_back(redacted(entry, insideSecret));
                }
                return copy;
            }
            // Null and discarded values stay as they are even inside a secret, so the log still
            // shows that no value was present.
            if (value.is_null() || value.is_discarded())
            {
                return value;
            }
            if (insideSecret)
            {
                return std::string(Mask);
            }
            if (value.is_string())
            {
                // Numbers and booleans outside a secret are kept as they are; only strings can
                // carry a URL with user information.
                return redactUrl(value.get_ref<const std::string&>());
            }
            return value;
        }
    } // namespace

    bool isSecretName(const std::string& name)
    {
        static constexpr std::array<std::string_view, 8> secretWords{
            "password", "passwd", "token", "jwt", "credential", "secret", "cookie", "authorization"
        };
        // The test looks for each word anywhere in the lowercased name, so "JWToken" matches
        // through "jwt" and "Proxy-Authorization" through "authorization".
        const std::string lower = lowerCase(name);
        return std::any_of(secretWords.begin(), secretWords.end(), [&lower](std::string_view word) {
            return lower.find(word) != std::string::npos;
        });
    }

    nlohmann::json redactDocument(const nlohmann::json& document) { return redacted(document, false); }

    std::string redactedDump(const nlohmann::json& value)
    {
        // The replace handler writes invalid UTF-8 as U+FFFD instead of letting dump throw.
        return redactDocument(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::optional<std::string> redactedJsonText(const std::string& text)
    {
        // With exceptions turned off, text that fails to parse comes back as a discarded value
        // instead of throwing.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (document.is_discarded() || !document.is_structured())
        {
            return std::nullopt;
        }
        return redactedDump(document);
    }

    std::string describeJsonError(const nlohmann::json::exception& error)
    {
        if (const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error))
        {
            // Only the error id and the byte offset are used, never what(), because what() quotes
            // the input.
            return "[json.exception.parse_error." + std::to_string(parseError->id) + "] parse error at byte " +
                   std::to_string(parseError->byte);
        }
        return error.what();
    }

    std::string withheldText(const std::string& text) { return "<" + std::to_string(text.size()) + " bytes, not shown>"; }

    std::string redactReceivedText(const std::string& text)
    {
        if (text.empty())
        {
            return text;
        }
        // The default reason covers text that parses to a lone scalar: "12345" gives "<5 bytes,
        // not shown: not a JSON object or array>".
        std::string reason = "not a JSON object or array";
        try
        {
            // This parse throws, unlike the one in redactedJsonText, so that the exception can
            // supply the reason.
            const auto document = nlohmann::json::parse(text);
            if (document.is_structured())
            {
                return redactedDump(document);
            }
        }
        catch (const nlohmann::json::exception& error)
        {
            reason = describeJsonError(error);
        }
        return "<" + std::to_string(text.size()) + " bytes, not shown: " + reason + ">";
    }

    std::string redactDocumentText(const std::string& text)
    {
        if (auto document = redactedJsonText(text))
        {
            return *std::move(document);
        }
        // Reached for text that is not a JSON object or array, such as XML or plain text.
        std::string masked = redactUrlsInText(text);
        // A URL may have held what kept the text from parsing (a bad escape before its "@"); the
        // masked text is then a document, and its secret members must go too.
        if (auto document = redactedJsonText(masked))
        {
            return *std::move(document);
        }
        return masked;
    }
} // namespace Common::Redaction

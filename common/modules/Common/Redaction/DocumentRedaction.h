#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Common::Redaction
{
    // True for a JSON member or header name that names a secret: it holds "password",
    // "passwd", "token", "jwt", "credential", "secret", "cookie" or "authorization", in any
    // letter case ("JWToken", "registrationToken", "proxyCredentials", "Proxy-Authorization").
    bool isSecretName(const std::string& name);

    // A copy of the JSON value for the log, at any depth:
    // - a secret-named member with a text, number or boolean value becomes "***" (null stays
    //   null: it holds nothing); one with an object or array value keeps its shape, and every
    //   value inside it is masked too, except the descriptors "username" and "proxyType";
    // - every other string has the user information of a URL masked (redactUrl).
    nlohmann::json redactDocument(const nlohmann::json& document);

    // redactDocument of the value as compact JSON text; text that is not valid UTF-8 is
    // written with U+FFFD, so that logging a received document never fails.
    std::string redactedDump(const nlohmann::json& value);

    // The text, when it is a JSON object or array, as redactedDump gives it; nothing for any
    // other text.
    std::optional<std::string> redactedJsonText(const std::string& text);

    // A request or reply body for the log: redactedJsonText, or for any other text (XML, an
    // error page) that text with the URLs in it redacted (redactUrlsInText), and then redacted
    // as a document should it have become one. Redacting the result again changes nothing.
    std::string redactDocumentText(const std::string& text);
} // namespace Common::Redaction

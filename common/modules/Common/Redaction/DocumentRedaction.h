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

    // A body the program built itself (a request) for the log: redactedJsonText, or for any
    // other text (the status XML) that text with the URLs in it redacted (redactUrlsInText),
    // and then redacted as a document should it have become one. Redacting the result again
    // changes nothing. Never for received text: see redactReceivedText.
    std::string redactDocumentText(const std::string& text);

    // A JSON library failure for the log. A parse error shows as its id and byte offset
    // ("[json.exception.parse_error.101] parse error at byte 57"), since the library's own text
    // quotes the input it read last, which may be a secret; any other failure as its text.
    std::string describeJsonError(const nlohmann::json::exception& error);

    // What the log shows in place of a received text that is not shown: its size alone
    // ("<57 bytes, not shown>"), for lines that give the parser's error beside it.
    std::string withheldText(const std::string& text);

    // A body received from a server for the log: redactedJsonText when it is a JSON object or
    // array; otherwise (a stray text after the document, a byte that is no UTF-8, a cut body, a
    // lone value) not a byte of it, only its size and why it is not shown:
    //   "<57 bytes, not shown: [json.exception.parse_error.101] parse error at byte 12>".
    // Such a text cannot be masked member by member, and any part of it may be a secret. An
    // empty text stays empty.
    std::string redactReceivedText(const std::string& text);
} // namespace Common::Redaction

#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Log copies of requests and replies must not carry credentials.
namespace PxrUtils
{
    constexpr const char* MaskedValue = "***";

    // True for a JSON key or header name that names a secret (password, token, JWT,
    // credentials, cookie, authorization, secret), compared without regard to case.
    bool isSecretName(const std::string& name);

    // A copy of the document with the value of every secret-named member replaced by "***",
    // at any depth.
    nlohmann::json maskSecrets(nlohmann::json document);

    // The text for a log line: when it is a JSON document, the same document written compactly
    // with the value of every secret-named member replaced by "***", at any depth; any other
    // text is returned unchanged.
    std::string maskSecretsInJsonText(const std::string& text);
} // namespace PxrUtils

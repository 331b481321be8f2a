#pragma once

#include <string>

namespace tarvlib::http
{
    // The text with the user part of every "user[:password]@host" it holds (as in proxy
    // addresses, with or without a scheme) replaced by "***", so that it can be logged.
    std::string RedactCredentials(const std::string& text);

    // Request header text with the value of every Authorization and Proxy-Authorization line
    // (name matched in any letter case) cut after its colon; line endings stay.
    std::string RedactAuthorizationHeaders(const std::string& headers);
} // namespace tarvlib::http

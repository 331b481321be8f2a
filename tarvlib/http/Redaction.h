#pragma once

#include <string>

namespace tarvlib::http
{
    // Request header text with the value of every Authorization and Proxy-Authorization line
    // (name matched in any letter case) cut after its colon; line endings stay.
    std::string RedactAuthorizationHeaders(const std::string& headers);
} // namespace tarvlib::http

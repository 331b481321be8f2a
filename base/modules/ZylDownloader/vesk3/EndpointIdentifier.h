#pragma once

#include <string>

namespace ZylDownloader
{
    // Tenant and device ids go into URL paths and the HTTP user agent as they are, so only
    // ids made of letters, digits, '.', '_' and '-' are used, and never the path segments "."
    // or "..". Throws std::invalid_argument naming `what` (not the value) for any other id.
    void checkEndpointIdentifier(const std::string& what, const std::string& value);
} // namespace ZylDownloader

#pragma once

#include "Common/HttpRequests/CaseInsensitiveString.h"

#include <string>
#include <unordered_map>

namespace Common::HttpRequests
{
    // HTTP header fields by name; names compare without regard to letter case.
    using Headers = std::unordered_map<Common::CaseInsensitiveString, std::string>;
} // namespace Common::HttpRequests

#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Common::Policy
{
    // Text of a URL or proxy address for the log: the user information before "@" in its
    // authority ("http://user:secret@host:3128", "user:secret@host") becomes "***"; any other
    // text is returned unchanged.
    std::string maskUrlCredentials(const std::string& text);

    // Compact JSON of a piece of the policy for the log: the value of every member whose name
    // holds "credential", "password" or "secret" (in any case) is "***", and every string has
    // its URL user information masked.
    std::string maskedJsonForLog(const nlohmann::json& value);
} // namespace Common::Policy

#pragma once

#include <string>

namespace tarvlib::hostname
{
    // Accepts a DNS host name or an IPv4 address: at most 253 characters, dot-separated labels
    // of 1 to 63 letters, digits and hyphens, no label starting or ending with a hyphen.
    // Anything else (empty text, ports, paths, user info, blanks, underscores, IPv6 literals,
    // a trailing dot) throws std::runtime_error whose text says why.
    void validate(const std::string& host);
} // namespace tarvlib::hostname

#pragma once

#include <string>

namespace tarvlib::vesk3
{
    // The url without a leading "https://", else without "http://", else without "file:", else
    // unchanged. The scheme test is case-sensitive.
    std::string StripUrlScheme(const std::string& url);

    // a and b with exactly one "/" between them: trailing "/" of both and leading "/" of b are
    // dropped; a b made only of slashes (or empty) adds nothing.
    std::string JoinUrl(const std::string& a, const std::string& b);
    // JoinUrl(a, JoinUrl(b, c)).
    std::string JoinUrl(const std::string& a, const std::string& b, const std::string& c);
} // namespace tarvlib::vesk3

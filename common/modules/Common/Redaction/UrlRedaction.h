#pragma once

#include "tarvlib/base/UrlRedaction.h"

#include <string>
#include <string_view>

namespace Common::Redaction
{
    // The programs' names for the one URL-masking rule, which lives with the sync library (the
    // lowest layer that logs URLs): see tarvlib/base/UrlRedaction.h for what is masked.

    // What stands in a log line in place of a secret.
    inline constexpr std::string_view Mask = tarvlib::string::RedactionMask;

    // A URL or proxy address with its user information masked ("http://***@host:3128").
    inline std::string redactUrl(const std::string& url) { return tarvlib::string::RedactUrl(url); }

    // Free text with every URL in it masked.
    inline std::string redactUrlsInText(const std::string& text) { return tarvlib::string::RedactUrlsInText(text); }
} // namespace Common::Redaction

#pragma once

#include <string>

namespace Common::StringUtils
{
    // True when newVersion is older than currentVersion, in the product's one version order
    // (tarvlib/base/VersionOrder.h: parts split at "." and "-", digits compared as numbers,
    // a missing part sorts lower). Throws std::invalid_argument when either text is empty.
    bool isVersionOlder(const std::string& currentVersion, const std::string& newVersion);

    // Throws std::invalid_argument, naming the byte offset, unless text is well-formed UTF-8
    // (no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence).
    void enforceUTF8(const std::string& text);

    // Makes control characters visible and harmless in one-line texts: tab, line feed and
    // carriage return become "\t", "\n" and "\r", every other byte below 32 and 127 become
    // "\xHH" (lower-case hex). With escapeBackslash a backslash becomes "\\" too, so that the
    // result reads back unambiguously.
    std::string escapeControlCharacters(const std::string& text, bool escapeBackslash = false);
} // namespace Common::StringUtils

#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>

namespace OstrelConfigParser
{
    // Longest common name returned, in bytes (the agent's own buffer holds 255 with the NUL).
    inline constexpr std::size_t maxCommonNameBytes = 254;

    // The first common-name entry of the certificate's subject, cut to maxCommonNameBytes and
    // to its first NUL; nothing when the subject has no common name or an empty one.
    // BMPString and UniversalString names are converted to UTF-8 first and cut back to a
    // character boundary, so that they print as text rather than as raw UTF-16/32 bytes;
    // every other string type is returned as its raw bytes.
    std::optional<std::string> subjectCommonName(const X509& certificate);
} // namespace OstrelConfigParser

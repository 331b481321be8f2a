#pragma once

#include "tarvlib/crypto/SignatureRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvlib::manifest
{
    enum class ManifestParseState
    {
        Body = 0,
        StrongSignatures = 1,
        LegacySignature = 2,
        LegacyCertificates = 3,
    };

    // A manifest split into its signed text and signature records. The spans view `text`, so
    // the object is filled in place and not copied while they are used.
    struct ManifestText
    {
        ManifestText() = default;
        ManifestText(const ManifestText&) = delete;
        ManifestText& operator=(const ManifestText&) = delete;

        std::string text;             // body and strong-signature section, as read
        std::string_view legacySpan;  // what the legacy signature signs: all of text
        std::vector<tarvlib::crypto::SignatureRecord> legacySignatures; // none or one
        std::string_view strongSpan;  // what the strong signatures sign: the body
        std::vector<tarvlib::crypto::SignatureRecord> strongSignatures;
    };
} // namespace tarvlib::manifest

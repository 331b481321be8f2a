#pragma once

#include "tarvlib/crypto/SignatureRecord.h"
#include "tarvlib/crypto/TrustStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace ZylDownloader
{
    // Content together with the signatures made over it.
    struct SignedContent
    {
        std::string content;
        std::vector<tarvlib::crypto::SignatureRecord> records;
    };

    // Signature verification against one trust store. The mask is a set of
    // tarvlib::crypto::DigestAlgorithm bits; records of other algorithms are not considered.
    // A failed verification throws tarvlib::crypto::VerifySignatures' std::runtime_error.
    class ISignatureVerifierWrapper
    {
    public:
        virtual ~ISignatureVerifierWrapper() = default;
        virtual void verify(const SignedContent& signedContent, int algorithmMask) const = 0;
        virtual void verifyContent(
            std::string_view content,
            const std::vector<tarvlib::crypto::SignatureRecord>& records,
            int algorithmMask) const = 0;
        virtual const tarvlib::crypto::TrustStore& certificateStore() const = 0;
    };
} // namespace ZylDownloader

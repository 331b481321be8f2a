#pragma once

#include "ZylDownloader/vesk3/ISignatureVerifierWrapper.h"

#include <filesystem>

namespace ZylDownloader
{
    // Verifies against the ".crt" roots of one directory, loaded once with certificate validity
    // dates checked. A directory that is missing or holds no certificate gives an empty store,
    // against which every verification fails.
    class SignatureVerifierWrapper : public ISignatureVerifierWrapper
    {
    public:
        explicit SignatureVerifierWrapper(const std::filesystem::path& certificateDirectory);

        void verify(const SignedContent& signedContent, int algorithmMask) const override;
        void verifyContent(
            std::string_view content,
            const std::vector<tarvlib::crypto::SignatureRecord>& records,
            int algorithmMask) const override;
        const tarvlib::crypto::TrustStore& certificateStore() const override;

    private:
        const tarvlib::crypto::TrustStore trustStore_;
    };
} // namespace ZylDownloader

/*
 * Holds one trust store, loaded once when the wrapper is built, and checks signature records over
 * content against it. Both verify methods pass that store and the caller's algorithm mask straight
 * to VerifySignatures, so they differ only in how the content and records are supplied.
 */
#include "ZylDownloader/vesk3/SignatureVerifierWrapper.h"

#include "tarvlib/crypto/VerifySignatures.h"

namespace ZylDownloader
{
    namespace
    {
        constexpr int CheckValidityDates = 1;
    }

    SignatureVerifierWrapper::SignatureVerifierWrapper(const std::filesystem::path& certificateDirectory) :
        trustStore_(tarvlib::crypto::LoadTrustStore(certificateDirectory, CheckValidityDates))
    {
    }

    void SignatureVerifierWrapper::verify(const SignedContent& signedContent, int algorithmMask) const
    {
        // Takes the content and records bundled in SignedContent; verifyContent runs the same
        // check for callers that hold them separately.
        tarvlib::crypto::VerifySignatures(trustStore_, signedContent.content, signedContent.records, algorithmMask);
    }

    void SignatureVerifierWrapper::verifyContent(
        std::string_view content,
        const std::vector<tarvlib::crypto::SignatureRecord>& records,
        int algorithmMask) const
    {
        tarvlib::crypto::VerifySignatures(trustStore_, content, records, algorithmMask);
    }

    const tarvlib::crypto::TrustStore& SignatureVerifierWrapper::certificateStore() const
    {
        return trustStore_;
    }
} // namespace ZylDownloader

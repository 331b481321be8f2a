/*
 * Accepts content once one signature record both verifies over it and chains to the trust store.
 * Records outside the accepted mask are dropped, and every remaining signing certificate is parsed
 * up front. The rest are stable-sorted strongest first and tried in that order. A bad signature
 * ends the search at once, while a chain failure is only logged and the next candidate is tried.
 */
#include "tarvlib/crypto/VerifySignatures.h"

#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/X509Certificate.h"
#include "tarvlib/logging/LogStream.h"

#include <algorithm>
#include <stdexcept>

namespace tarvlib::crypto
{
    namespace
    {
        // Pairs a record with its parsed signing certificate, so each certificate is parsed once
        // rather than at every comparison.
        struct Candidate
        {
            // Points into the caller's vector, which must outlive the candidates.
            const SignatureRecord* record;
            std::unique_ptr<X509Certificate> certificate;
        };

        // The weaker of the digest and the signing key decides how much a signature is worth.
        unsigned StrengthOf(const Candidate& candidate)
        {
            // For example, a candidate with an RSA-2048 certificate rates at most 112, whatever
            // its digest.
            return std::min(DigestAlgorithmStrength(static_cast<DigestAlgorithm>(candidate.record->algorithm)),
                            candidate.certificate->key_strength());
        }

        // Parses each certificate as it is kept, so one malformed PEM throws before any signature
        // is checked.
        std::vector<Candidate> KeepAccepted(const std::vector<SignatureRecord>& records, int mask)
        {
            std::vector<Candidate> kept;
            for (const auto& record : records)
            {
                // The algorithm is treated as a bit, so one record matches when its bit is in the
                // mask.
                if ((record.algorithm & mask) != 0)
                {
                    kept.push_back({ &record, X509Certificate::fromPem(record.certificate) });
                }
            }
            return kept;
        }
    } // namespace

    void VerifySignatures(const TrustStore& roots, std::string_view content,
                          const std::vector<SignatureRecord>& records, int acceptedAlgorithms)
    {
        // Bits outside the known algorithms are ignored.
        std::vector<Candidate> candidates = KeepAccepted(records, acceptedAlgorithms & AllDigestAlgorithms);
        if (candidates.empty())
        {
            throw std::runtime_error("Could not find any signatures: refusing to load unverified content");
        }
        // The stable sort keeps the records' own order among candidates of equal strength.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return StrengthOf(a) > StrengthOf(b); });

        for (const auto& candidate : candidates)
        {
            const auto algorithm = static_cast<DigestAlgorithm>(candidate.record->algorithm);
            // A signature that does not verify throws at once, even when weaker candidates remain.
            if (!candidate.certificate->verify_signature(algorithm, content, candidate.record->signature))
            {
                throw std::runtime_error("Found corrupt signature: refusing to load unverified content");
            }
            try
            {
                // Any exception from the chain check, including a root or intermediate that does
                // not parse, falls through to the next candidate.
                candidate.certificate->verify_certificate_chain(candidate.record->intermediates, roots,
                                                                roots.checkTime);
                return;
            }
            catch (const std::exception& e)
            {
                TARVLIB_LOG(tarvlib::logging::LogLevel::Warning)
                    << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
            }
        }
        // Reached only when every candidate verified but none chained to the store.
        throw std::runtime_error("Could not verify any signatures: refusing to load unverified content");
    }
} // namespace tarvlib::crypto

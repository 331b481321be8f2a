#pragma once

#include "tarvlib/crypto/SignatureRecord.h"
#include "tarvlib/crypto/TrustStore.h"

#include <string_view>
#include <vector>

namespace tarvlib::crypto
{
    // Accepts `content` when one of the records whose algorithm lies in `acceptedAlgorithms`
    // (a DigestAlgorithm mask) verifies over it and chains to a root of `roots`; the records are
    // tried strongest first. Throws std::runtime_error otherwise:
    //   "Could not find any signatures: refusing to load unverified content" (no record in the mask),
    //   "Found corrupt signature: refusing to load unverified content" (the first signature tried
    //       that does not verify ends the call),
    //   "Could not verify any signatures: refusing to load unverified content" (no chain reached
    //       the store; each failed chain is logged as a warning),
    // and the certificate reader's error for a signing certificate that does not parse.
    void VerifySignatures(const TrustStore& roots, std::string_view content,
                          const std::vector<SignatureRecord>& records, int acceptedAlgorithms);
} // namespace tarvlib::crypto

#pragma once

#include "tarvlib/crypto/DigestAlgorithm.h"

#include <string>
#include <vector>

namespace tarvlib::crypto
{
    // One signature over some content, with the certificates that let it be checked.
    struct SignatureRecord
    {
        int algorithm = Sha384;                 // one DigestAlgorithm value
        std::string signature;                  // base64 text
        std::string certificate;                // PEM text of the signing certificate
        std::vector<std::string> intermediates; // PEM texts, in chain order; at least one is needed
    };
} // namespace tarvlib::crypto

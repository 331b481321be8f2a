#pragma once

#include "tarvlib/crypto/SignatureRecord.h"
#include "tarvlib/crypto/TrustStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvlib::vesk3
{
    // A signed repository file split into what was signed (header and body as stored) and its
    // signature records in file order.
    struct SignedFile
    {
        std::string content;
        std::vector<tarvlib::crypto::SignatureRecord> records;
    };

    // Only sha384 and sha3-384 records can make a signed repository file valid.
    inline constexpr int kSignedFileDigestMask = tarvlib::crypto::Sha384 | tarvlib::crypto::Sha3_384;

    // Splits a whole file; stores its encoding (0 or 1) in `encoding`. Records of unknown digest
    // algorithms are dropped; format errors throw ("Format error: ...").
    SignedFile ParseSignedFile(std::string_view file, std::uint32_t& encoding);

    // The body (decoded when the encoding is 1) after the signatures were verified against the
    // trust store.
    std::string ReadSignedFile(std::string_view file, const tarvlib::crypto::TrustStore& trustStore);

    // The body without any signature check; for looking into files already trusted.
    std::string ReadSignedFileUnverified(std::string_view file);

    // PEM text of a DER certificate: the BEGIN line, the base64 on one unwrapped line, the END
    // line, with no final line feed. The bytes are not checked.
    std::string DerToPem(std::size_t size, const void* der);
} // namespace tarvlib::vesk3

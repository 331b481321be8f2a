/*
 * Reads the signed repository file format: a 12-byte header (the "VSK3" magic, a 32-bit encoding
 * and a 32-bit signature offset), then the body up to that offset, then counted signature records
 * up to the end of the file. ParseSignedFile splits a file and turns each record into a
 * SignatureRecord holding a base64 signature and PEM certificates. ReadSignedFile verifies those
 * records over the header and body, then BodyOf strips the header and decodes the body.
 * ReadSignedFileUnverified takes the same path without the check.
 */
#include "tarvlib/vesk3/SignedFile.h"

#include "tarvlib/crypto/Base64.h"
#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tarvlib/crypto/VerifySignatures.h"
#include "tarvlib/base/Unpack.h"
#include "tarvlib/vesk3/mzutil/BodyDecoding.h"

#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        constexpr std::string_view kMagic = "VSK3";
        // Four bytes of magic, four of encoding and four of signature offset.
        constexpr std::uint64_t kHeaderSize = 12;

        std::string_view RequireNonEmpty(std::string_view field, const char* failure)
        {
            if (field.empty())
            {
                throw std::runtime_error(failure);
            }
            return field;
        }

        std::string PemOf(std::string_view der)
        {
            return DerToPem(der.size(), der.data());
        }

        // One signature record; an empty optional for a record of an unknown digest algorithm.
        std::optional<tarvlib::crypto::SignatureRecord> UnpackSig(std::string_view record)
        {
            if (record.empty())
            {
                throw std::invalid_argument("Invalid unpack_sig arguments");
            }
            // Record layout, read field by field at the cursor: a 16-bit algorithm id, a signature
            // counted by 16 bits, a certificate counted by 16 bits, then intermediates counted by
            // 16 bits each until the record ends.
            const std::uint64_t size = record.size();
            std::uint64_t cursor = 0;
            const auto algorithm = Unpack<std::uint16_t>(size, record.data(), cursor);
            const auto signature = RequireNonEmpty(UnpackCountedString<std::uint16_t>(size, record.data(), cursor),
                                                   "Format error: empty signature");
            const auto certificate = RequireNonEmpty(UnpackCountedString<std::uint16_t>(size, record.data(), cursor),
                                                     "Format error: empty signing certificate");
            tarvlib::crypto::SignatureRecord result;
            result.signature = tarvlib::crypto::Base64Encode(signature);
            result.certificate = PemOf(certificate);
            // Any bytes left after the certificate must form whole intermediates; an empty one
            // throws.
            while (cursor < size)
            {
                result.intermediates.push_back(
                    PemOf(RequireNonEmpty(UnpackCountedString<std::uint16_t>(size, record.data(), cursor),
                                          "Format error: empty intermediate certificate")));
            }
            // The algorithm is checked only after the whole record was read, so a record of an
            // unknown algorithm still throws on its format errors before it is dropped.
            const auto known = tarvlib::crypto::DigestAlgorithmFromInt(algorithm);
            if (!known)
            {
                return std::nullopt;
            }
            result.algorithm = *known;
            return result;
        }

        std::string BodyOf(const SignedFile& parsed, std::uint32_t encoding)
        {
            // content still holds the 12 header bytes, so the body starts after them: for a
            // 100-byte file with signature offset 60, the body is bytes 12 to 59.
            const std::string_view body = std::string_view(parsed.content).substr(kHeaderSize);
            switch (encoding)
            {
                case 0:
                    return std::string(body);
                case 1:
                    return mzutil::DecodeBody(body);
                // ParseSignedFile admits only encodings 0 and 1, so the callers in this file never
                // reach this branch.
                default:
                    throw std::logic_error("Internal error");
            }
        }
    } // namespace

    SignedFile ParseSignedFile(std::string_view file, std::uint32_t& encoding)
    {
        const std::uint64_t size = file.size();
        // A file shorter than the header, or one without the magic at its start, is rejected
        // before any field is read.
        if (size < kHeaderSize || file.substr(0, kMagic.size()) != kMagic)
        {
            throw std::runtime_error("Format error: not an VESK file");
        }
        std::uint64_t cursor = kMagic.size();
        const auto fileEncoding = Unpack<std::uint32_t>(size, file.data(), cursor);
        if (fileEncoding > 1)
        {
            throw std::runtime_error("Format error: invalid encoding");
        }
        encoding = fileEncoding;
        const auto signatureOffset = Unpack<std::uint32_t>(size, file.data(), cursor);
        // An offset of exactly 12 gives an empty body, and the offset must lie below the file
        // size, so the signature area holds at least one byte.
        if (signatureOffset < kHeaderSize || signatureOffset >= size)
        {
            throw std::runtime_error("Format error: signature offset is out of bounds");
        }

        SignedFile parsed;
        cursor = signatureOffset;
        // Each record is counted by 32 bits. Records that UnpackSig returns empty (unknown
        // algorithm) are skipped and do not count.
        while (cursor < size)
        {
            if (auto record = UnpackSig(UnpackCountedString<std::uint32_t>(size, file.data(), cursor)))
            {
                parsed.records.push_back(std::move(*record));
            }
        }
        // content includes the header, so the signatures also cover the encoding and offset
        // fields.
        parsed.content = std::string(file.substr(0, signatureOffset));
        return parsed;
    }

    std::string ReadSignedFile(std::string_view file, const tarvlib::crypto::TrustStore& trustStore)
    {
        std::uint32_t encoding = 0;
        const SignedFile parsed = ParseSignedFile(file, encoding);
        // The body is decoded only after VerifySignatures returns. The mask limits which digest
        // algorithms may count.
        tarvlib::crypto::VerifySignatures(trustStore, parsed.content, parsed.records, kSignedFileDigestMask);
        return BodyOf(parsed, encoding);
    }

    std::string ReadSignedFileUnverified(std::string_view file)
    {
        std::uint32_t encoding = 0;
        const SignedFile parsed = ParseSignedFile(file, encoding);
        return BodyOf(parsed, encoding);
    }

    std::string DerToPem(std::size_t size, const void* der)
    {
        return "-----BEGIN CERTIFICATE-----\n" + tarvlib::crypto::Base64Encode(size, der) +
               "\n-----END CERTIFICATE-----";
    }
} // namespace tarvlib::vesk3

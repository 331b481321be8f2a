/*
 * Extracts the first common-name entry of a certificate subject through OpenSSL. subjectCommonName
 * looks up that entry's string type. BMPString and UniversalString values go to wideCommonName,
 * which converts them to UTF-8, cuts them on a character boundary and stops at the first NUL.
 * Every other type goes to rawCommonName, which copies the bytes into a fixed buffer. The buffer
 * that OpenSSL allocates for the conversion is held by a unique_ptr with OpenSslBufferFree, so it
 * is released on every return and on the throw.
 */
#include "bryndle/products/ostrelConfigParser/SubjectCommonName.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace OstrelConfigParser
{
    namespace
    {
        // Deleter that lets a unique_ptr release, with OPENSSL_free, the buffer allocated by
        // ASN1_STRING_to_UTF8.
        struct OpenSslBufferFree
        {
            void operator()(unsigned char* buffer) const { OPENSSL_free(buffer); }
        };

        // These types hold two or four bytes per character, so an ASCII name starts with a zero
        // byte and would come out empty if it were copied raw and cut at the first NUL.
        bool isWideString(const ASN1_STRING& text)
        {
            const int type = ASN1_STRING_type(&text);
            return type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING;
        }

        // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
        bool isUtf8ContinuationByte(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

        // Cuts valid UTF-8 to at most maxBytes without splitting a character.
        std::string cutUtf8(std::string text, std::size_t maxBytes)
        {
            if (text.size() <= maxBytes)
            {
                return text;
            }
            std::size_t end = maxBytes;
            // text[end] is the first byte that would be dropped; if it continues a character, end
            // walks back to that character's lead byte. Example: with maxBytes 254 and a
            // three-byte character at bytes 253 to 255, text[254] is a continuation byte, end
            // stops at 253 and the whole character goes.
            while (end > 0 && isUtf8ContinuationByte(static_cast<unsigned char>(text[end])))
            {
                --end;
            }
            text.resize(end);
            return text;
        }

        std::string upToFirstNul(std::string text)
        {
            if (const auto nul = text.find('\0'); nul != std::string::npos)
            {
                text.resize(nul);
            }
            return text;
        }

        std::optional<std::string> wideCommonName(const ASN1_STRING& text)
        {
            unsigned char* converted = nullptr;
            // Returns the UTF-8 length, or a negative value on failure, and stores a newly
            // allocated buffer in converted.
            const int length = ASN1_STRING_to_UTF8(&converted, &text);
            // Ownership is taken before the length is checked, so the buffer is also freed when
            // the function throws.
            std::unique_ptr<unsigned char, OpenSslBufferFree> owner(converted);
            if (length < 0)
            {
                // OpenSSL already refuses to decode a subject whose wide strings do not
                // convert, so this only guards against a changed library.
                throw std::runtime_error("Cannot convert the subject common name to UTF-8");
            }
            if (length == 0)
            {
                return std::nullopt;
            }
            std::string utf8(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(length));
            return upToFirstNul(cutUtf8(std::move(utf8), maxCommonNameBytes));
        }

        std::optional<std::string> rawCommonName(const X509_NAME& subject)
        {
            // X509_NAME_get_text_by_NID writes at most size - 1 bytes plus a NUL, so 255 bytes of
            // buffer give at most 254 name bytes.
            std::array<char, maxCommonNameBytes + 1> buffer{};
            const int copied =
                X509_NAME_get_text_by_NID(&subject, NID_commonName, buffer.data(), static_cast<int>(buffer.size()));
            // A negative result means that no common-name entry exists.
            if (copied <= 0)
            {
                return std::nullopt;
            }
            // Building from a char pointer stops at the first NUL that was copied.
            return std::string(buffer.data());
        }
    } // namespace

    std::optional<std::string> subjectCommonName(const X509& certificate)
    {
        const X509_NAME* subject = X509_get_subject_name(&certificate);
        if (subject == nullptr)
        {
            return std::nullopt;
        }
        // Starting the search at -1 finds the first common-name entry of the subject.
        const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (index < 0)
        {
            return std::nullopt;
        }
        const ASN1_STRING* text = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        // A null data pointer falls back to the raw path instead of being dereferenced.
        if (text != nullptr && isWideString(*text))
        {
            return wideCommonName(*text);
        }
        return rawCommonName(*subject);
    }
} // namespace OstrelConfigParser

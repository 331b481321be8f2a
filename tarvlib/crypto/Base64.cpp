/*
 * Encodes bytes to base64 and decodes base64 to bytes with OpenSSL. Base64Encode writes through a
 * base64 filter BIO pushed onto a memory BIO and copies the text out of memory. Decode trims the
 * text, keeps or refuses characters by mode, restores missing padding, and runs one EVP decode
 * update plus final over the result. DecodeUrlSafe maps the URL alphabet onto the standard one and
 * then calls Decode.
 */
#include "tarvlib/crypto/Base64.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/IsSpace.h"
#include "tarvlib/base/Trim.h"
#include "tarvlib/openssl/OpenSslHolders.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>

#include <gsl/narrow>

#include <algorithm>
#include <cerrno>
#include <locale>
#include <stdexcept>
#include <system_error>

namespace tarvlib::crypto
{
    namespace
    {
        BioPtr NewBio(const BIO_METHOD* method)
        {
            BioPtr bio(BIO_new(method));
            if (!bio)
            {
                // The message carries errno as a number, not OpenSSL's error queue.
                throw std::runtime_error("BIO_new failed: " + std::to_string(errno));
            }
            return bio;
        }
    } // namespace

    std::string Base64Encode(std::string_view bytes)
    {
        const int length = gsl::narrow<int>(bytes.size());
        ERR_clear_error(); // only errors of this call are reported
        BioPtr memory = NewBio(BIO_s_mem());
        BioPtr filter = NewBio(BIO_f_base64());
        // Without this flag the encoder would break its output into lines.
        BIO_set_flags(filter.get(), BIO_FLAGS_BASE64_NO_NL);
        BIO_push(filter.get(), memory.get());
        // An empty input skips the write; after the flush it encodes to an empty string.
        const bool written = length == 0 || BIO_write(filter.get(), bytes.data(), length) == length;
        // The flush emits the last partial group with its padding, e.g. 4 input bytes give 8
        // characters ending in "==".
        const bool flushed = BIO_flush(filter.get()) == 1;
        // Unlink before the holders free the two BIOs one by one (filter first).
        BIO_pop(filter.get());
        if (!written || !flushed)
        {
            ThrowOpenSslError("Error encoding base64");
        }
        // BIO_get_mem_data points into the memory BIO's own buffer, so the text is copied into a
        // string before the holder frees that BIO.
        char* data = nullptr;
        const long size = BIO_get_mem_data(memory.get(), &data);
        return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }

    std::string Base64Encode(std::size_t length, const void* data)
    {
        return Base64Encode(std::string_view(static_cast<const char*>(data), length));
    }
} // namespace tarvlib::crypto

namespace quelib::base64
{
    namespace
    {
        std::string KeepAlphabet(std::string_view text, int mode)
        {
            // A default-constructed locale is the global one, and std::isalnum under it decides
            // which characters count as letters and digits.
            const std::locale locale;
            std::string kept;
            // The two extra bytes leave room for the '=' characters RepairPadding may append.
            kept.reserve(text.size() + 2);
            for (const char c : text)
            {
                if (std::isalnum(c, locale) || c == '+' || c == '/' || c == '=')
                {
                    kept.push_back(c);
                }
                else if (mode == Strict)
                {
                    throw std::system_error(EINVAL, tarvlib::string::TarvlibErrorCategory(),
                        "quelib::base64::Decode() failed on illegal char " +
                            std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c))));
                }
            }
            return kept;
        }

        void RepairPadding(std::string& text)
        {
            // For example, length 4 stays as it is, 3 gets "=", and 2 gets "=="; a remainder of 1
            // leaves one lone character, which cannot make a byte.
            switch (text.size() % 4)
            {
                case 1:
                    throw std::runtime_error("Invalid base64 string length " + std::to_string(text.size()));
                case 2:
                    text.append("==");
                    break;
                case 3:
                    text.push_back('=');
                    break;
                default:
                    break;
            }
        }
    } // namespace

    std::string Decode(std::string_view text, int mode)
    {
        text = tarvlib::string::Trim(text, tarvlib::string::IsSpace);
        if (text.empty())
        {
            // Text that is empty or only white space decodes to nothing without touching OpenSSL.
            return {};
        }
        std::string padded = KeepAlphabet(text, mode);
        RepairPadding(padded);

        tarvlib::crypto::EvpEncodeCtxPtr ctx(EVP_ENCODE_CTX_new());
        if (!ctx)
        {
            throw std::runtime_error("EVP_ENCODE_CTX_new() failed");
        }
        const int inputLength = gsl::narrow<int>(padded.size());
        ERR_clear_error(); // only errors of this call are reported
        // Decoding turns four characters into at most three bytes, so the padded text's length is
        // always enough room.
        std::string bytes(padded.size(), '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        EVP_DecodeInit(ctx.get());
        int updated = 0;
        // EVP_DecodeUpdate signals an error with a negative return; 0 and 1 both mean the input
        // was taken.
        if (EVP_DecodeUpdate(ctx.get(), out, &updated, reinterpret_cast<const unsigned char*>(padded.data()),
                             inputLength) < 0)
        {
            tarvlib::crypto::ThrowOpenSslError("Error decoding base64");
        }
        int finished = 0;
        if (EVP_DecodeFinal(ctx.get(), out + updated, &finished) < 0)
        {
            tarvlib::crypto::ThrowOpenSslError("Error decoding base64");
        }
        bytes.resize(static_cast<std::size_t>(updated + finished));
        return bytes;
    }

    std::string DecodeUrlSafe(std::string_view text, int mode)
    {
        std::string standard(text);
        // For example, "-_8" becomes "+/8", which Decode then pads to "+/8=".
        std::replace(standard.begin(), standard.end(), '-', '+');
        std::replace(standard.begin(), standard.end(), '_', '/');
        return Decode(standard, mode);
    }
} // namespace quelib::base64

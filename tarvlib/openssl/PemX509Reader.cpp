#include "tarvlib/openssl/PemX509Reader.h"

#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <gsl/narrow>

namespace tarvlib::crypto
{
    X509Ptr ReadX509FromPem(std::string_view pem)
    {
        // Errors left queued by earlier failures on this thread must not be reported as ours.
        ERR_clear_error();
        // BIO_new_mem_buf refuses a null pointer even for zero bytes; an empty view may have one.
        const char* data = pem.data() != nullptr ? pem.data() : "";
        BioPtr bio(BIO_new_mem_buf(data, gsl::narrow<int>(pem.size())));
        if (!bio)
        {
            ThrowOpenSslError("BIO_new_mem_buf failed");
        }
        X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
        {
            ThrowOpenSslError("Error decoding X509 certificate");
        }
        return certificate;
    }

    X509Ptr ReadX509FromPem(const char* data, std::size_t length)
    {
        return ReadX509FromPem(std::string_view(data, length));
    }
} // namespace tarvlib::crypto

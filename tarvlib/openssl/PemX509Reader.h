#pragma once

#include "tarvlib/openssl/OpenSslHolders.h"

#include <cstddef>
#include <string_view>

namespace tarvlib::crypto
{
    // Reads the first PEM certificate of the text and returns it owned. Only PEM is accepted:
    // DER bytes, an empty text or a text without a certificate block throw std::runtime_error
    // "Error decoding X509 certificate: <OpenSSL text>". Texts of 2 GiB or more throw the GSL
    // narrowing error.
    X509Ptr ReadX509FromPem(std::string_view pem);
    X509Ptr ReadX509FromPem(const char* data, std::size_t length);
} // namespace tarvlib::crypto

/*
 * Turns the earliest queued OpenSSL error into the text of a thrown exception.
 */
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>

#include <array>
#include <stdexcept>

namespace tarvlib::crypto
{
    std::string OpenSslErrorText(unsigned long code)
    {
        std::array<char, 1024> buffer{};
        // The text is cut to fit 1023 characters and is always null-terminated.
        ERR_error_string_n(code, buffer.data(), buffer.size());
        return buffer.data();
    }

    void ThrowOpenSslError(const std::string& message)
    {
        throw std::runtime_error(message + ": " + OpenSslErrorText(ERR_get_error()));
    }
} // namespace tarvlib::crypto

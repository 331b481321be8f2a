#pragma once

#include <string>

namespace tarvlib::crypto
{
    // Throws std::runtime_error "<message>: <text of the earliest queued OpenSSL error>".
    // The reported error is taken off this thread's queue; later ones stay queued. With an
    // empty queue the text is OpenSSL's rendering of error code 0.
    [[noreturn]] void ThrowOpenSslError(const std::string& message);

    // The text OpenSSL gives for an error code, as rendered into a 1024-byte buffer.
    std::string OpenSslErrorText(unsigned long code);
} // namespace tarvlib::crypto

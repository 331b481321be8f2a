#pragma once

#include "tests/support/ErrorText.h"
#include "tests/support/TestPki.h"

#include <string>

namespace CryptoTest
{
    using TestSupport::ErrorText;

    inline const TestSupport::TestPki& Pki() { return TestSupport::TestPki::shared(); }
    // PEM text of a certificate of the shared test PKI.
    inline std::string Pem(const std::string& name) { return Pki().credential(name).certPem(); }
} // namespace CryptoTest

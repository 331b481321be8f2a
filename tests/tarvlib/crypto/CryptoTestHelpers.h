#pragma once

#include "tests/support/TestPki.h"

#include <exception>
#include <string>

namespace CryptoTest
{
    // The what() text of the exception that the action throws, or "no error".
    template <typename Action>
    std::string ErrorOf(Action action)
    {
        try
        {
            action();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "no error";
    }

    inline const TestSupport::TestPki& Pki() { return TestSupport::TestPki::shared(); }
    // PEM text of a certificate of the shared test PKI.
    inline std::string Pem(const std::string& name) { return Pki().credential(name).certPem(); }
} // namespace CryptoTest

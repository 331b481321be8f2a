#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::Policy
{
    // A policy or update configuration document that cannot be read.
    class PolicyParseException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~PolicyParseException() override;
    };
} // namespace Common::Policy

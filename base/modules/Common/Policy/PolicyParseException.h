#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::Policy
{
    // The policy lacks content that the update settings cannot do without (the subscriptions).
    class PolicyParseException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace Common::Policy

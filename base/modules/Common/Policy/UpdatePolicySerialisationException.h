#pragma once

#include "Common/Policy/PolicyParseException.h"

namespace Common::Policy
{
    // The update configuration document does not parse as PolicyProto.ConfigurationSettings.
    class UpdatePolicySerialisationException : public PolicyParseException
    {
    public:
        using PolicyParseException::PolicyParseException;
        ~UpdatePolicySerialisationException() override;
    };
} // namespace Common::Policy

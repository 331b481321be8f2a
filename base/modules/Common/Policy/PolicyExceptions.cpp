/*
 * Defines the destructors of both policy exception types out of line, in this one unit.
 */
#include "Common/Policy/PolicyParseException.h"
#include "Common/Policy/UpdatePolicySerialisationException.h"

namespace Common::Policy
{
    PolicyParseException::~PolicyParseException() = default;
    UpdatePolicySerialisationException::~UpdatePolicySerialisationException() = default;
} // namespace Common::Policy

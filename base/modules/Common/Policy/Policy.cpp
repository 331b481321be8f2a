/*
 * Takes the moved-in JSON over, leaving the argument null, and defines the destructors.
 */
#include "Common/Policy/Policy.h"

#include <utility>

namespace Common::Policy
{
    Policy::Policy(nlohmann::json&& policyDocument) : document(std::exchange(policyDocument, nullptr)) {}

    Policy::~Policy() = default;

    UpdatePolicy::~UpdatePolicy() = default;
} // namespace Common::Policy

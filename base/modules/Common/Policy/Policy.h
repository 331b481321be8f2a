#pragma once

#include <nlohmann/json.hpp>

namespace Common::Policy
{
    // The console's policy: one JSON object of flat policy keys, merged from the policy chunks
    // (null when nothing could be merged). Read only after construction.
    class Policy
    {
    public:
        // Takes the document over; the argument is left null.
        explicit Policy(nlohmann::json&& policyDocument);
        virtual ~Policy();

        const nlohmann::json document;
    };

    // The installation policy that update settings are made from.
    class UpdatePolicy : public Policy
    {
    public:
        using Policy::Policy;
        ~UpdatePolicy() override;
    };
} // namespace Common::Policy

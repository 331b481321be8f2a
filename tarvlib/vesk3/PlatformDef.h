#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // Match operators of a platform condition; in the XML each is the name of an attribute.
    enum class PlatformOperator : std::uint32_t
    {
        Eq = 0,         // "eq": byte-for-byte equality
        VerEq = 1,      // "ver-eq"
        VerGe = 2,      // "ver-ge"
        VerGt = 3,      // "ver-gt"
        VerLe = 4,      // "ver-le"
        VerLt = 5,      // "ver-lt"
        RegexMatch = 6, // "regex-match": the whole value matches an ECMAScript pattern
    };

    struct PlatformCondition
    {
        PlatformOperator op = PlatformOperator::Eq;
        std::string operand;

        bool operator==(const PlatformCondition&) const = default;
    };

    // The facts of this endpoint that platform rules test.
    struct PlatformDetails
    {
        std::string version;
        std::string distro;

        bool operator==(const PlatformDetails&) const = default;
    };

    // One platform rule of a suite or supplement: when every condition holds, the current
    // platform name becomes `name`. Conditions of all three lists are joined by AND.
    struct PlatformDef
    {
        std::string name;
        std::vector<PlatformCondition> platform; // tested against the current platform name
        std::vector<PlatformCondition> version;  // tested against PlatformDetails::version
        std::vector<PlatformCondition> distro;   // tested against PlatformDetails::distro

        bool operator==(const PlatformDef&) const = default;
    };
} // namespace tarvlib::vesk3

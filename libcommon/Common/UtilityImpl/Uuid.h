#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Common::UtilityImpl
{
    class Uuid
    {
    public:
        using Bytes = std::array<std::uint8_t, 16>;

        // The name-based UUID of version 5 (SHA-1 of the namespace bytes and the name), as
        // 36 lower-case characters "xxxxxxxx-xxxx-5xxx-yxxx-xxxxxxxxxxxx". The same
        // namespace and name always give the same text.
        static std::string CreateVersion5(const Bytes& nameSpace, const std::string& name);
    };
} // namespace Common::UtilityImpl

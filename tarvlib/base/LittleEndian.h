#pragma once

#include <concepts>
#include <cstddef>

namespace tarvlib::bytes
{
    // The unsigned integer stored little-endian in the sizeof(T) bytes at `at`; the caller
    // has checked that they are there.
    template <std::unsigned_integral T>
    T LoadLittleEndian(const void* at) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*>(at);
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[i]) << (8 * i)));
        }
        return value;
    }
} // namespace tarvlib::bytes

#pragma once

#include "tarvlib/base/LittleEndian.h"

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvlib::vesk3
{
    // Bounds-checked little-endian cursor readers over an in-memory buffer. Each takes the
    // buffer's total size, a pointer to its first byte and a cursor (offset into the buffer)
    // that advances past what was read on success and stays put on failure.

    // Reads one little-endian unsigned integer (uint16_t or uint32_t).
    template <typename T>
        requires std::same_as<T, std::uint16_t> || std::same_as<T, std::uint32_t>
    T Unpack(std::uint64_t size, const void* data, std::uint64_t& cursor)
    {
        if (size == 0 || data == nullptr || cursor >= size)
        {
            throw std::invalid_argument("Invalid Unpack arguments");
        }
        const std::uint64_t available = size - cursor;
        if (available < sizeof(T))
        {
            throw std::runtime_error(
                "Format error: cannot extract " + std::to_string(sizeof(T)) + " bytes, only " +
                std::to_string(available) + " available");
        }
        const T value = tarvlib::bytes::LoadLittleEndian<T>(static_cast<const unsigned char*>(data) + cursor);
        cursor += sizeof(T);
        return value;
    }

    // Reads a count of type T, then that many bytes; returns a view of those bytes inside the
    // buffer (empty when the count is 0).
    template <typename T>
        requires std::same_as<T, std::uint16_t> || std::same_as<T, std::uint32_t>
    std::string_view UnpackCountedString(std::uint64_t size, const void* data, std::uint64_t& cursor)
    {
        if (size == 0 || data == nullptr || cursor >= size)
        {
            throw std::invalid_argument("Invalid UnpackCountedString arguments");
        }
        std::uint64_t position = cursor;
        const T count = Unpack<T>(size, data, position);
        if (size - position < count)
        {
            throw std::runtime_error(
                "Format error: cannot extract " + std::to_string(count) + " bytes of data");
        }
        const char* begin = static_cast<const char*>(data) + position;
        cursor = position + count;
        return count == 0 ? std::string_view{} : std::string_view{begin, count};
    }
} // namespace tarvlib::vesk3

/*
 * Builds container bytes in memory, writing integers low byte first and raw fields exactly as
 * given.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // Appends the container's fields, little-endian, to one memory buffer.
    class ByteWriter
    {
    public:
        void U16(std::uint16_t value) { Le(value, 2); }
        void U32(std::uint32_t value) { Le(value, 4); }
        void Bytes(std::string_view bytes) { buffer_.append(bytes); }
        template <std::size_t N>
        void Bytes(const std::array<char, N>& bytes)
        {
            buffer_.append(bytes.data(), N);
        }

        const std::string& Buffer() const { return buffer_; }
        // Moves the buffer out, leaving the writer's buffer valid but unspecified.
        std::string Take() { return std::move(buffer_); }

    private:
        // Example: U16(0x1234) appends 0x34 then 0x12; bits above the requested width are dropped.
        void Le(std::uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
            {
                buffer_.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
            }
        }

        std::string buffer_;
    };
} // namespace tarvlib::vesk3::delta

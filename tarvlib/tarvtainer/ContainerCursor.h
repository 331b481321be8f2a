#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // Reads the container's fields in order from an in-memory buffer. Every read is checked
    // against the bytes left before anything is copied, and advances the cursor.
    class ContainerCursor
    {
    public:
        explicit ContainerCursor(std::string_view input) : input_(input) {}

        std::uint64_t Position() const { return cursor_; }
        std::string_view Rest() const { return input_.substr(cursor_); }

        // Compares the next bytes with the tag one by one. Throws std::runtime_error
        // "Parse error: expected '<byte>', but found '<byte>'" at the first difference and
        // std::out_of_range when the input ends inside the tag.
        template <std::size_t N>
        void ExpectTag(const std::array<char, N>& tag)
        {
            for (const char expected : tag)
            {
                const char found = input_.at(cursor_);
                if (found != expected)
                {
                    throw std::runtime_error(
                        std::string("Parse error: expected '") + expected + "', but found '" + found + "'");
                }
                ++cursor_;
            }
        }

        // The next N raw bytes; "Format error: cannot extract N bytes of data" when fewer are left.
        template <std::size_t N>
        std::array<char, N> UnpackRaw()
        {
            const std::string_view bytes = Take(N);
            std::array<char, N> out{};
            std::copy(bytes.begin(), bytes.end(), out.begin());
            return out;
        }

        std::uint16_t U16();
        std::uint32_t U32();
        // A u32 count, then that many bytes.
        std::string CountedString();

        // Reads a u16 or u32 that must equal expected; otherwise throws std::runtime_error
        // "Parse error: expected <expected>, found <found>".
        void ExpectU16(std::uint16_t expected) { ExpectValue(expected, U16()); }
        void ExpectU32(std::uint32_t expected) { ExpectValue(expected, U32()); }

    private:
        std::string_view Take(std::size_t count);
        static void ExpectValue(std::uint64_t expected, std::uint64_t found);

        std::string_view input_;
        std::uint64_t cursor_ = 0;
    };
} // namespace tarvlib::vesk3::delta

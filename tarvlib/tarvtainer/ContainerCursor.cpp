/*
 * Implements the cursor's bounds-checked reads over a borrowed buffer, each advancing the shared
 * position by the bytes it consumed.
 */
#include "tarvlib/tarvtainer/ContainerCursor.h"

#include "tarvlib/base/Unpack.h"

namespace tarvlib::vesk3::delta
{
    std::uint16_t ContainerCursor::U16() { return Unpack<std::uint16_t>(input_.size(), input_.data(), cursor_); }

    std::uint32_t ContainerCursor::U32() { return Unpack<std::uint32_t>(input_.size(), input_.data(), cursor_); }

    std::string ContainerCursor::CountedString()
    {
        return std::string(UnpackCountedString<std::uint32_t>(input_.size(), input_.data(), cursor_));
    }

    std::string_view ContainerCursor::Take(std::size_t count)
    {
        // Written as a subtraction so that cursor plus count cannot overflow, relying on the
        // cursor staying within the input. Example: with 10 bytes, cursor 8 and count 3, this
        // throws.
        if (input_.size() - cursor_ < count)
        {
            throw std::runtime_error("Format error: cannot extract " + std::to_string(count) + " bytes of data");
        }
        const std::string_view bytes = input_.substr(cursor_, count);
        cursor_ += count;
        return bytes;
    }

    void ContainerCursor::ExpectValue(std::uint64_t expected, std::uint64_t found)
    {
        // Both widths are compared as 64-bit values.
        if (expected != found)
        {
            throw std::runtime_error(
                "Parse error: expected " + std::to_string(expected) + ", found " + std::to_string(found));
        }
    }
} // namespace tarvlib::vesk3::delta

#pragma once

namespace tarvlib::string
{
    // White space of the classic locale, decided on the byte alone: tab, line feed, vertical
    // tab, form feed, carriage return and space. Bytes of 128 and above are never white space,
    // whatever the signedness of char (std::isspace on a negative char is undefined).
    constexpr bool IsSpace(char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
} // namespace tarvlib::string

#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace tarvlib::string
{
    // One-line description of an exception for log statements and wrapping messages: its
    // what() text, then the text of every exception nested in it (std::throw_with_nested),
    // outermost first, each after "; nested: ". Line breaks inside a text become blanks.
    struct FormatExceptionDetail
    {
        template <typename CharT>
        struct CharTraits;
    };

    template <>
    struct FormatExceptionDetail::CharTraits<char>
    {
        static std::string ToString(const std::exception& e);
        static void ToStream(std::ostream& out, const std::exception& e);
    };
} // namespace tarvlib::string

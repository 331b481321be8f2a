#pragma once

#include "Common/Exceptions/IException.h"

#include <string>

namespace Common::ObfuscationImpl
{
    class Base64Exception : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~Base64Exception() override;
    };

    // Base64 of RFC 4648, standard alphabet with "=" padding.
    class Base64
    {
    public:
        // One line, padded.
        static std::string Encode(const std::string& bytes);

        // Decodes text, skipping white space (line breaks of wrapped text, a trailing line
        // feed); padding may be left out. Throws Base64Exception for any other character,
        // for data after padding, and for a length that no encoding has.
        static std::string Decode(const std::string& text);
    };
} // namespace Common::ObfuscationImpl

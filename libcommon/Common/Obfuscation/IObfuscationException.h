#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::Obfuscation
{
    // Obfuscated text that cannot be turned back: wrong format, corrupt, or made with another
    // key. Its message never carries the text itself.
    class IObfuscationException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace Common::Obfuscation

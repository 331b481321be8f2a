#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::PlatformUtils
{
    // A platform fact that cannot be found at all (uname failing).
    class IPlatformUtilsException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace Common::PlatformUtils

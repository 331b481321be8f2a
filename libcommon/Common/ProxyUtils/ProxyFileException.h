#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::ProxyUtils
{
    // The current proxy file exists but cannot be understood. The message never carries
    // credentials.
    class ProxyFileException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace Common::ProxyUtils

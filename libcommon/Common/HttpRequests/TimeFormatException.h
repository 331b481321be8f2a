#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::HttpRequests
{
    // An HTTP date header that cannot be read as a time.
    class TimeFormatException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~TimeFormatException() override;
    };
} // namespace Common::HttpRequests

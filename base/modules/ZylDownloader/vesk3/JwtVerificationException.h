#pragma once

#include "Common/Exceptions/IException.h"

namespace ZylDownloader
{
    // The signed-answer JWT failed a check: malformed, wrongly signed or not chaining to the trust store.
    class JwtVerificationException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace ZylDownloader

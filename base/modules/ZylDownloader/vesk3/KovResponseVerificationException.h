#pragma once

#include "Common/Exceptions/IException.h"

namespace ZylDownloader
{
    // A Kov answer failed a check of its headers, size, digest or validity window.
    class KovResponseVerificationException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace ZylDownloader

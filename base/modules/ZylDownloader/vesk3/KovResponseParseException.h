#pragma once

#include "Common/Exceptions/IException.h"

namespace ZylDownloader
{
    // The body of a Kov answer is not the JSON the service is expected to send.
    class KovResponseParseException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace ZylDownloader

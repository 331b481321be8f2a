#pragma once

#include "Common/Exceptions/IException.h"

namespace pxr::OndraConfigImpl
{
    // A value that a key=value file cannot hold. The message names the key, never the value
    // (it may be a secret).
    class KeyValueLineException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace pxr::OndraConfigImpl

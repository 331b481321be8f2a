#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::ProtobufUtil
{
    class ProtobufUtilException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~ProtobufUtilException() override;
    };
} // namespace Common::ProtobufUtil

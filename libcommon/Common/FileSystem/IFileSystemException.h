#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::FileSystem
{
    // Any failure of a file-system operation: the message names the operation, the path and
    // the system's reason.
    class IFileSystemException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~IFileSystemException() override;
    };
} // namespace Common::FileSystem

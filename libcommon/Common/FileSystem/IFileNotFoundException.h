#pragma once

#include "Common/FileSystem/IFileSystemException.h"

namespace Common::FileSystem
{
    // The file to read does not exist. A file-system exception too, so that callers that do
    // not care why a read failed catch both with one clause.
    class IFileNotFoundException : public IFileSystemException
    {
    public:
        using IFileSystemException::IFileSystemException;
        ~IFileNotFoundException() override;
    };
} // namespace Common::FileSystem

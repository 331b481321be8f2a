/*
 * Defines the defaulted destructor of the base file-system exception.
 */
#include "Common/FileSystem/IFileSystemException.h"

namespace Common::FileSystem
{
    IFileSystemException::~IFileSystemException() = default;
} // namespace Common::FileSystem

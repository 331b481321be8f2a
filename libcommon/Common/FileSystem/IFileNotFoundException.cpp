/*
 * Defines the defaulted destructor of the file-not-found exception.
 */
#include "Common/FileSystem/IFileNotFoundException.h"

namespace Common::FileSystem
{
    IFileNotFoundException::~IFileNotFoundException() = default;
} // namespace Common::FileSystem

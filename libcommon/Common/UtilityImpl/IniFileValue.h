#pragma once

#include "Common/UtilityImpl/StringUtils.h"

#include <string>

namespace Common::StringUtils
{
    // extractValueFromIniContent over the lines of a file, read through the file system; ""
    // when the key is absent or its value empty. A path that is not a regular file throws
    // StringUtilsFileNotFoundException "File doesn't exist: <path>"; read failures come from
    // the file system as its own exceptions.
    // It lives beside the file system rather than with the string helpers, so that the
    // shared code below this library does not depend on it.
    std::string extractValueFromIniFile(const std::string& path, const std::string& key);
} // namespace Common::StringUtils

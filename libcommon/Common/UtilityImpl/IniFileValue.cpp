/*
 * Checks through the file-system abstraction that the path is a regular file. It then passes the
 * file's lines to extractValueFromIniContent, turning an absent value into "".
 */
#include "Common/UtilityImpl/IniFileValue.h"

#include "Common/FileSystem/IFileSystem.h"

namespace Common::StringUtils
{
    std::string extractValueFromIniFile(const std::string& path, const std::string& key)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(path))
        {
            throw StringUtilsFileNotFoundException("File doesn't exist: " + path);
        }
        return extractValueFromIniContent(fileSystem->readLines(path), key).value_or("");
    }
} // namespace Common::StringUtils

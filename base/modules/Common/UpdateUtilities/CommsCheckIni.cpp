/*
 * Writes a four-line key = value record of how the update connection was made into a file under
 * the directory named by TARVEX_TEMP_DIRECTORY. The text is built in memory, with boolText
 * rendering each flag. It is then handed to the file system's atomic write, which uses the same
 * directory for staging and takes its mode from defaultFileMode.
 */
#include "Common/UpdateUtilities/CommsCheckIni.h"
#include "Common/UpdateUtilities/DefaultFileMode.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/OSUtilities/ISystemUtils.h"

#include <sstream>

namespace UpdateUtilities
{
    namespace
    {
        const char* boolText(bool value)
        {
            return value ? "true" : "false";
        }
    } // namespace

    void writeCommsCheckIni(
        const std::string& fileName,
        bool usedProxy,
        bool usedUpdateCache,
        bool usedMessageRelay,
        const std::string& proxyOrMessageRelayURL)
    {
        const std::string directory = OSUtilities::systemUtils()->getEnvironmentVariable("TARVEX_TEMP_DIRECTORY");
        // An unset variable and an empty one both read as empty, so either case skips the write
        // silently, with no file and no exception.
        if (directory.empty())
        {
            return;
        }

        std::ostringstream text;
        text << "usedProxy = " << boolText(usedProxy) << "\n"
             << "usedUpdateCache = " << boolText(usedUpdateCache) << "\n"
             << "usedMessageRelay = " << boolText(usedMessageRelay) << "\n"
             << "proxyOrMessageRelayURL = " << proxyOrMessageRelayURL << "\n";

        // Written by rename, never through an existing name: the directory comes from the
        // environment and may be writable by others.
        Common::FileSystem::fileSystem()->writeFileAtomically(
            Common::FileSystem::join(directory, fileName),
            Common::FileSystem::FileContent(text.str()),
            directory,
            defaultFileMode());
    }
} // namespace UpdateUtilities

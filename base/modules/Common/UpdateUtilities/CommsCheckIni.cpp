#include "Common/UpdateUtilities/CommsCheckIni.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/OSUtilities/ISystemUtils.h"

#include <fstream>
#include <sstream>

namespace UpdateUtilities
{
    namespace
    {
        const char* boolText(bool value)
        {
            return value ? "true" : "false";
        }

        // The process's file-creation mask, read without changing it (umask(2) can only
        // swap it).
        mode_t currentUmask()
        {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
            {
                if (line.rfind("Umask:", 0) == 0)
                {
                    return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
                }
            }
            return 022;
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
            0666 & ~currentUmask());
    }
} // namespace UpdateUtilities

#pragma once

#include <string>

namespace UpdateUtilities
{
    // Records how the update service or the CDN was reached, in the file fileName of the
    // directory named by TARVEX_TEMP_DIRECTORY, as four "key = value" lines:
    //   usedProxy = true|false
    //   usedUpdateCache = true|false
    //   usedMessageRelay = true|false
    //   proxyOrMessageRelayURL = <address, as given>
    // Does nothing when the variable is unset or empty. The file is replaced whole by a rename,
    // so a symbolic link of that name is replaced rather than followed; its mode is what the
    // process's umask leaves of 0666. Throws Common::FileSystem::IFileSystemException when the
    // file cannot be written.
    void writeCommsCheckIni(
        const std::string& fileName,
        bool usedProxy,
        bool usedUpdateCache,
        bool usedMessageRelay,
        const std::string& proxyOrMessageRelayURL);
} // namespace UpdateUtilities

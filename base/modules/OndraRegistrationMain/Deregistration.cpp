/*
 * Undoes a registration on disk. deregisterFromOndra rewrites the installed configuration with a
 * re-registration identity, and only after that save succeeds does it call
 * removeExistingConfiguration. removeExistingConfiguration empties the configuration directory and
 * drops the host-name override, turning file-system errors into one nested exception.
 * removeStalePolicyFiles is independent and deletes leftover policy files through the same
 * exists-then-remove helper.
 */
#include "OndraRegistrationMain/Deregistration.h"

#include "OndraRegistration/RegisterOndraLogger.h"
#include "pxr/OndraConfigImpl/PXRConfig.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/Exceptions/IException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Logging/LoggingMacros.h"

#include <exception>
#include <limits>

namespace OndraRegistration
{
    namespace
    {
        void removeIfPresent(const std::string& path)
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            // Checking first turns a missing file into a no-op; errors from removeFile still
            // propagate.
            if (fileSystem->exists(path))
            {
                fileSystem->removeFile(path);
            }
        }
    } // namespace

    void removeExistingConfiguration()
    {
        const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
        auto* fileSystem = Common::FileSystem::fileSystem();
        try
        {
            const auto directory = paths.getPxrConfigurationDirectory();
            // A machine that never held a registration has no such directory: nothing to empty.
            if (fileSystem->isDirectory(directory))
            {
                // The largest possible limit leaves no entry out. Each entry is removed whether it
                // is a file or a subdirectory, while the directory itself is kept.
                for (const auto& entry :
                     fileSystem->listDirectoryEntries(directory, std::numeric_limits<std::size_t>::max()))
                {
                    fileSystem->removeFileOrDirectory(entry);
                }
            }
            // Inside the try, so a failure here is wrapped just like the directory errors.
            removeIfPresent(paths.getHostnameOverrideFilePath());
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            // Only IFileSystemException is wrapped; any other exception passes through unchanged.
            std::throw_with_nested(Common::Exceptions::IException(
                TARVEX_LOCATION,
                "Failed to remove existing configuration while deregistering: " + exception.what_with_location()));
        }
    }

    void deregisterFromOndra()
    {
        pxr::OndraConfigImpl::PXRConfig config;
        // Loaded first so that only the identity and password set below differ from what was read.
        config.load();
        config.setPxrId("reregister");
        config.setPxrPassword("");
        // The endpoint's identity, password and token stay in the old file until the new one
        // is written: without it nothing was deregistered, and the configuration stays too.
        if (!config.save())
        {
            LOGERROR(getRegisterOndraLogger(),
                     "Could not mark the endpoint for re-registration: "
                         << Common::ApplicationConfiguration::applicationPathManager().getPxrConfigFilePath()
                         << " was not written");
            throw Common::Exceptions::IException("FAILED deregistration");
        }
        // Runs only after a successful save. Its exceptions reach the caller, and the INFO line is
        // then not written.
        removeExistingConfiguration();
        LOGINFO(getRegisterOndraLogger(), "Successfully deregistered from ondra");
    }

    void removeStalePolicyFiles()
    {
        const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
        // Each file is removed independently; a failure on the first leaves the second in place,
        // and the exception propagates unwrapped.
        removeIfPresent(paths.getPxrPolicyConfigFilePath());
        removeIfPresent(paths.getPxrPolicyOptionsFilePath());
    }
} // namespace OndraRegistration

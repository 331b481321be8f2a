/*
 * Holds the installation-time settings of the management connection and moves them to and from the
 * root configuration file as key=value lines. save gathers the settings into one text in a fixed
 * key order and replaces the file with owner-only permissions. load goes through readFile, which
 * looks up each key by name, and turns file-system exceptions into an ERROR line.
 */
#include "pxr/OndraConfigImpl/PXRRootConfig.h"

#include "pxr/OndraConfigImpl/KeyValueLines.h"
#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"

#include <sstream>

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // Tokens and a proxy password in clear: owner only, from the moment the file exists.
        constexpr mode_t rootConfigMode = 0600;
    } // namespace

    PXRRootConfig::PXRRootConfig() :
        path_(Common::ApplicationConfiguration::applicationPathManager().getRootConfigFilePath())
    {
    }

    void PXRRootConfig::save() const
    {
        std::ostringstream content;
        // Keys are written in this fixed order, one line per setting.
        writeKeyValueLine(content, caFile_, "CAFILE");
        writeKeyValueLine(content, pxrUrl_, "PXRURL");
        writeKeyValueLine(content, pxrToken_, "PXRToken");
        writeKeyValueLine(content, proxy_, "proxy");
        writeKeyValueLine(content, proxyUsername_, "proxyUsername");
        writeKeyValueLine(content, proxyPassword_, "proxyPassword");
        writeKeyValueLine(content, customerToken_, "customerToken");
        writeKeyValueLine(content, pxrCert_, "pxrCert");
        const std::string text = content.str();
        // With every setting empty no text is produced and the file is not touched, so an existing
        // file keeps its content instead of being emptied.
        if (text.empty())
        {
            return;
        }
        try
        {
            Common::FileSystem::fileSystem()->writeFileAtomically(
                path_,
                Common::FileSystem::FileContent(text),
                Common::ApplicationConfiguration::applicationPathManager().getTempPath(),
                rootConfigMode);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            // A write failure is only logged; save returns normally, so the caller cannot tell it
            // from success.
            LOGERROR(getOndraConfigImplLogger(), "Failed to write root config file with error: " << e.what_with_location());
        }
    }

    void PXRRootConfig::load()
    {
        try
        {
            // Only file-system exceptions from readFile are caught here.
            readFile();
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGERROR(
                getOndraConfigImplLogger(),
                "Failed to read from config file " << path_ << " with error: " << e.what_with_location());
        }
    }

    void PXRRootConfig::readFile()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(path_))
        {
            // The marker in the install directory separates an installed product, where a missing
            // file deserves a WARN, from a case where it is expected. Either way no setting
            // changes.
            const std::string installedMarker = Common::FileSystem::join(
                Common::ApplicationConfiguration::applicationPathManager().getInstallPath(), ".tarvex");
            if (fileSystem->isFile(installedMarker))
            {
                LOGWARN(getOndraConfigImplLogger(), "Config file: " << path_ << " is missing");
            }
            return;
        }
        const auto lines = fileSystem->readLines(path_);
        extractValueFromIniContentWrapper(lines, "CAFILE", caFile_, path_);
        extractValueFromIniContentWrapper(lines, "PXRURL", pxrUrl_, path_);
        extractValueFromIniContentWrapper(lines, "PXRToken", pxrToken_, path_);
        extractValueFromIniContentWrapper(lines, "proxy", proxy_, path_);
        extractValueFromIniContentWrapper(lines, "proxyUsername", proxyUsername_, path_);
        extractValueFromIniContentWrapper(lines, "proxyPassword", proxyPassword_, path_);
        extractValueFromIniContentWrapper(lines, "customerToken", customerToken_, path_);
        extractValueFromIniContentWrapper(lines, "pxrCert", pxrCert_, path_);
    }
} // namespace pxr::OndraConfigImpl

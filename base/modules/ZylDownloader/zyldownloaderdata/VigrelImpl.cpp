/*
 * Checks a product folder in stages. First the argument checks, which return INVALID_ARGUMENTS.
 * Next the manifest wrapper verifies signatures and file digests. Last, every unlisted path is
 * judged against real directories and a fixed allow-list below the local distribution directory.
 * Any std::exception thrown on the way, including the one raised for unlisted files, becomes
 * SIGNATURE_FAILED, so callers get a status. A signed folder whose manifests list no file gets
 * INVALID_ARGUMENTS.
 */
#include "ZylDownloader/zyldownloaderdata/VigrelImpl.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"

#include <array>
#include <stdexcept>

namespace ZylDownloader::zyldownloaderdata
{
    namespace
    {
        namespace fs = std::filesystem;
        using Common::FileSystem::dirName;
        using Common::FileSystem::join;

        // Product files that may lie outside every manifest. With a second piece the entry is
        // that file; a "directory" entry allows every file directly inside it.
        struct AllowedEntry
        {
            // Path relative to the local distribution directory.
            const char* first;
            // Optional last piece joined onto first; nullptr when the entry is complete without
            // it.
            const char* second;
            // When set, the candidate's parent directory is compared with the entry instead of the
            // candidate itself.
            bool wholeDirectory;
        };

        // A wholeDirectory entry matches only files directly inside that directory, because just
        // the candidate's immediate parent is compared; files in deeper subfolders stay unlisted.
        constexpr std::array<AllowedEntry, 5> allowedUnmanifested{ {
            { "Wendra-Plugin-RuntimeGuard/content_rules/md5.txt", nullptr, false },
            { "Wendra-Plugin-AV/files/plugins/av/chroot/vokri/update_source/", "zqd", true },
            { "Wendra-Plugin-AV/files/plugins/av/chroot/vokri/update_source/", "reputation", true },
            { "Wendra-Base-component/wdrx_flags/files/base/etc/tarvexwdr", "flags-warehouse.json", false },
            { "Wendra-Base-component/wdrx_flags/files/base/etc/tarvexwdr", "cached_kov_data.json", false },
        } };

        // Compares plain strings, so the candidate must be spelled exactly as join builds the
        // entry. The distribution directory is looked up anew on every call. Example: the "zqd"
        // entry is the join of the distribution directory, the update_source path and "zqd". A
        // file whose dirName equals it matches; a file one folder further down does not.
        bool isAllowedUnmanifested(const std::string& candidate)
        {
            const std::string distribution =
                Common::ApplicationConfiguration::applicationPathManager().getLocalDistributionDirectory();
            for (const auto& allowed : allowedUnmanifested)
            {
                std::string entry = join(distribution, allowed.first);
                if (allowed.second != nullptr)
                {
                    entry = join(entry, allowed.second);
                }
                // The ternary may yield a temporary string; binding it to a const reference keeps
                // it alive until the end of the loop body.
                const std::string& compared = allowed.wholeDirectory ? dirName(candidate) : candidate;
                if (compared == entry)
                {
                    return true;
                }
            }
            return false;
        }

        // Escapes backslashes and double quotes and wraps the path in quotes, so a path with
        // spaces or quotes reads as one token in the log. Example: a"b becomes "a\"b".
        std::string quoted(const std::string& path)
        {
            std::string text = "\"";
            for (const char c : path)
            {
                if (c == '"' || c == '\\')
                {
                    text += '\\';
                }
                text += c;
            }
            return text + "\"";
        }

        // A real directory (not a link to one) needs no manifest entry of its own.
        bool isRealDirectory(const fs::path& path)
        {
            // symlink_status does not follow links, so a link to a directory is not treated as one
            // and must be listed or allowed like a file.
            return fs::is_directory(fs::symlink_status(path));
        }
    } // namespace

    IVigrel::VerifySignature VigrelImpl::verify(const std::string& productFolder) const
    {
        const auto& logger = getZylDownloaderDataLogger();
        const std::string certificates =
            Common::ApplicationConfiguration::applicationPathManager().getUpdateCertificatesPath();
        auto* fileSystem = Common::FileSystem::fileSystem();
        // The certificate path is only tested for existence here; the trust store load deals with
        // its content.
        if (!fileSystem->exists(certificates))
        {
            LOGERROR(
                logger,
                "No certificate path to validate signature. Certificate provided does not exist: " << certificates);
            return INVALID_ARGUMENTS;
        }
        if (!fileSystem->isDirectory(productFolder))
        {
            LOGERROR(logger, "The given product path is not valid directory: " << productFolder);
            return INVALID_ARGUMENTS;
        }

        try
        {
            // Throws for a bad signature, manifest or file; the catch below turns that into
            // SIGNATURE_FAILED.
            const auto result = manifestWrapper_->verify(productFolder, certificates);
            bool unmanifestedFound = false;
            // Every unlisted path is logged before failing, so the log names all of them, not just
            // the first.
            for (const auto& path : result.unmanifestedPaths)
            {
                if (isRealDirectory(path) || isAllowedUnmanifested(path.string()))
                {
                    continue;
                }
                LOGERROR(logger, "File missing from manifest: " << quoted(path.string()));
                unmanifestedFound = true;
            }
            if (unmanifestedFound)
            {
                // Thrown rather than returned, so it reaches the same catch and log line as a
                // manifest-check failure.
                throw std::runtime_error("Unmanifested file(s) found in package");
            }
            // Checked only after the unlisted files. A folder with files but no manifest therefore
            // fails as SIGNATURE_FAILED, while one holding only real directories or allowed files
            // ends here as INVALID_ARGUMENTS.
            if (result.manifestedFiles.empty())
            {
                LOGERROR(logger, "Manifest not found.");
                return INVALID_ARGUMENTS;
            }
            return SIGNATURE_VERIFIED;
        }
        catch (const std::exception& exception)
        {
            // Also catches filesystem_error from symlink_status, should a path become unreadable
            // during the scan.
            LOGERROR(logger, "Failed to verify manifest file with error: " << exception.what());
            return SIGNATURE_FAILED;
        }
    }
} // namespace ZylDownloader::zyldownloaderdata

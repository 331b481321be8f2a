#include "bryndle/installer/OutputFileSet.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"

#include <limits>

namespace Installer
{
    namespace
    {
        const std::string StagingPrefix = ".";
        const std::string StagingSuffix = "~staged";

        // Beside the target, so that the final move stays on one file system. '~' never occurs
        // in a target's name (policy chunk ids exclude it), so no staging file is another
        // file's target.
        std::string stagingPathOf(const std::string& target)
        {
            return Common::FileSystem::join(
                Common::FileSystem::dirName(target), StagingPrefix + Common::FileSystem::basename(target) + StagingSuffix);
        }

        // The target name of a staging file's name; "" for any other name.
        std::string targetNameOf(const std::string& stagingName)
        {
            if (stagingName.size() <= StagingPrefix.size() + StagingSuffix.size() ||
                stagingName.compare(0, StagingPrefix.size(), StagingPrefix) != 0 ||
                stagingName.compare(stagingName.size() - StagingSuffix.size(), StagingSuffix.size(), StagingSuffix) != 0)
            {
                return "";
            }
            return stagingName.substr(StagingPrefix.size(), stagingName.size() - StagingPrefix.size() - StagingSuffix.size());
        }

        // A regular file or a symbolic link is removed (a link is never followed); a
        // directory or any other kind of entry stays.
        void removeStagingFile(const std::string& staging)
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            const bool isLink = fileSystem->readlink(staging).has_value();
            if (!isLink && !fileSystem->isFile(staging))
            {
                return;
            }
            try
            {
                fileSystem->removeFile(staging, true);
            }
            catch (const Common::FileSystem::IFileSystemException&)
            {
                // Left for staging to report, should this run write the same file.
            }
        }
    } // namespace

    OutputFileSet::~OutputFileSet()
    {
        for (const auto& file : staged_)
        {
            try
            {
                Common::FileSystem::fileSystem()->removeFile(file.staging, true);
            }
            catch (...)
            {
                // The next run removes it; the target is intact.
            }
        }
    }

    void OutputFileSet::stage(const std::string& path, const std::string& content, mode_t mode)
    {
        const auto staging = stagingPathOf(path);
        // Recorded first: a write that fails half-way may still leave the staging file.
        staged_.push_back({ staging, path });
        Common::FileSystem::fileSystem()->writeFileAtomically(staging, Common::FileSystem::FileContent(content), "", mode);
    }

    void OutputFileSet::commit()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        while (!staged_.empty())
        {
            const auto& next = staged_.front();
            try
            {
                fileSystem->moveFile(next.staging, next.target);
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                throw Common::FileSystem::IFileSystemException(
                    TARVEX_LOCATION, "Could not replace " + next.target + ": " + exception.what());
            }
            staged_.erase(staged_.begin());
        }
    }

    void OutputFileSet::removeLeftoverOf(const std::string& target)
    {
        removeStagingFile(stagingPathOf(target));
    }

    void OutputFileSet::removeLeftoversIn(
        const std::string& directory,
        const std::function<bool(const std::string&)>& isTargetName)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isDirectory(directory))
        {
            return;
        }
        std::vector<std::string> entries;
        try
        {
            entries = fileSystem->listDirectoryEntries(directory, std::numeric_limits<std::size_t>::max());
        }
        catch (const Common::FileSystem::IFileSystemException&)
        {
            return;
        }
        for (const auto& entry : entries)
        {
            const auto targetName = targetNameOf(Common::FileSystem::basename(entry));
            if (!targetName.empty() && isTargetName(targetName))
            {
                removeStagingFile(entry);
            }
        }
    }
} // namespace Installer

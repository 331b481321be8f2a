#include "bryndle/installer/OutputFileSet.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"

namespace Installer
{
    namespace
    {
        // Beside the target, so that the final move stays on one file system. '~' never occurs
        // in a target's name (policy chunk ids exclude it), so no staging file is another
        // file's target.
        std::string stagingPathOf(const std::string& target)
        {
            return Common::FileSystem::join(
                Common::FileSystem::dirName(target), "." + Common::FileSystem::basename(target) + "~staged");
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
                // Nothing more can be done for a leftover staging file; the targets are intact.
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
            fileSystem->moveFile(staged_.front().staging, staged_.front().target);
            staged_.erase(staged_.begin());
        }
    }
} // namespace Installer

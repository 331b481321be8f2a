#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Installer
{
    // The files of one installer run, written as a set: each is first written whole to a
    // staging file beside its target, and the targets are replaced only by commit, once every
    // file was staged. Staging files that were not committed are removed when the set goes
    // away, so a run that fails on the way leaves every target as it was.
    class OutputFileSet
    {
    public:
        OutputFileSet() = default;
        ~OutputFileSet();
        OutputFileSet(const OutputFileSet&) = delete;
        OutputFileSet& operator=(const OutputFileSet&) = delete;

        // Writes the content to the staging file of the path, with exactly that mode. The
        // target's directory must exist. Throws Common::FileSystem::IFileSystemException.
        void stage(const std::string& path, const std::string& content, mode_t mode);

        // Moves every staged file over its target, in staging order. A move that fails throws
        // Common::FileSystem::IFileSystemException; the targets moved before it stay replaced.
        void commit();

    private:
        struct StagedFile
        {
            std::string staging;
            std::string target;
        };
        std::vector<StagedFile> staged_;
    };
} // namespace Installer

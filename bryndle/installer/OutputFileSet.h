#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Installer
{
    // The files of one installer run, written as a set. Each file is first written whole to a
    // staging file beside its target, named "." + the target's name + "~staged"; commit renames
    // the staging files over their targets only once every file of the set was staged. So:
    // - each target is replaced in one step: it holds the old file or the whole new one;
    // - a run that stops before commit (an error while staging) leaves every target as it was,
    //   and the set removes its staging files when it goes away;
    // - the renames themselves are one after the other: when one fails, the targets before it
    //   are already replaced and the others are not (commit names the target that failed);
    // - a run killed before its set went away leaves staging files behind, beside targets that
    //   are still whole; the next run removes them before it stages anything
    //   (removeLeftoverOf, removeLeftoversIn).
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
        // Common::FileSystem::IFileSystemException "Could not replace <target>: <cause>"; the
        // targets moved before it stay replaced.
        void commit();

        // Removes the staging file that an earlier run left for the target, when it is a
        // regular file or a symbolic link (the link itself; it is never followed). Anything
        // else of that name, and a removal that fails, is left alone: staging then reports it.
        static void removeLeftoverOf(const std::string& target);

        // The same for the targets in the directory whose names are only known when they are
        // staged: each staging file there whose target name passes isTargetName. Nothing when
        // the directory does not exist or cannot be listed.
        static void removeLeftoversIn(
            const std::string& directory,
            const std::function<bool(const std::string&)>& isTargetName);

    private:
        struct StagedFile
        {
            std::string staging;
            std::string target;
        };
        std::vector<StagedFile> staged_;
    };
} // namespace Installer

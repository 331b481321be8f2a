#pragma once

#include "Common/FileSystem/FileContent.h"

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Common::FileSystem
{
    using Path = std::string;

    // The process's view of the file system. Every operation that fails throws
    // IFileSystemException (IFileNotFoundException where the file to read is missing), unless
    // its comment says otherwise. Queries (exists, isFile, ...) never throw: a path that
    // cannot be examined is reported as not being what was asked.
    class IFileSystem
    {
    public:
        virtual ~IFileSystem() = default;

        virtual bool exists(const Path& path) const = 0;
        // A regular file, symbolic links followed.
        virtual bool isFile(const Path& path) const = 0;
        virtual bool isDirectory(const Path& path) const = 0;
        // A regular file that this process may execute.
        virtual bool isExecutable(const Path& path) const = 0;

        virtual Path currentWorkingDirectory() const = 0;

        // Whole content. IFileNotFoundException when the path does not exist.
        virtual std::string readFile(const Path& path) const = 0;
        // Lines without their terminator ("\n" or "\r\n"); a last line without one counts,
        // a final terminator does not start another line.
        virtual std::vector<std::string> readLines(const Path& path) const = 0;
        // Replaces the whole content in place, creating the file (mode 0666 less the umask).
        virtual void writeFile(const Path& path, const std::string& content) const = 0;

        // Writes a temporary file, gives it its mode (exactly, whatever the umask) and, when
        // named, its owner and group, then renames it over the path: readers see either the
        // old file or the whole new one. The temporary file is made in temporaryDirectory
        // when that is on the target's file system, else beside the target (a rename cannot
        // cross file systems); when the rename is refused all the same (EXDEV: a bind mount
        // of the same file system), it is written again beside the target. On failure
        // nothing is left behind and the target is intact.
        virtual void writeFileAtomically(
            const Path& path,
            const FileContent& content,
            const Path& temporaryDirectory,
            mode_t mode,
            const std::optional<std::string>& user,
            const std::optional<std::string>& group) const = 0;
        void writeFileAtomically(
            const Path& path, const FileContent& content, const Path& temporaryDirectory, mode_t mode) const
        {
            writeFileAtomically(path, content, temporaryDirectory, mode, std::nullopt, std::nullopt);
        }

        // Renames the file over the target, replacing it in one step: readers see the old
        // target or the moved file, never a mix. Both must be on the same file system.
        virtual void moveFile(const Path& from, const Path& to) const = 0;

        // Full paths of the regular files directly in the directory, in the order the system
        // lists them.
        virtual std::vector<Path> listFiles(const Path& directory) const = 0;
        // Full paths of every entry directly in the directory (files, directories, links),
        // in the order the system lists them, at most maxEntries of them.
        virtual std::vector<Path> listDirectoryEntries(const Path& directory, std::size_t maxEntries) const = 0;

        // Adds execute permission for whoever may read the file.
        virtual void makeExecutable(const Path& path) const = 0;
        // Creates the directory and its missing parents; an existing directory is no error.
        virtual void makedirs(const Path& path) const = 0;
        // Removes one file (not a directory). A missing file is an error unless ignoreAbsent.
        virtual void removeFile(const Path& path, bool ignoreAbsent) const = 0;
        void removeFile(const Path& path) const { removeFile(path, false); }
        // Removes a file, or a directory with everything in it; a missing path is no error.
        virtual void removeFileOrDirectory(const Path& path) const = 0;

        // Seconds since the epoch of the last modification, or -1 when it cannot be read.
        virtual std::time_t lastModifiedTime(const Path& path) const = 0;
        // Full path of the executable found for the name along PATH (a standard list when
        // PATH is unset). Throws IFileSystemException when there is none.
        virtual Path findCommandPath(const std::string& command) const = 0;
        // Target of a symbolic link; nothing when the path is not a readable link.
        virtual std::optional<Path> readlink(const Path& path) const = 0;
    };

    // The process-wide file system.
    IFileSystem* fileSystem();

    // Tests put an object of their own in place of the real one until restoreFileSystem (or
    // use ScopedReplaceFileSystem). Not for production code; not thread-safe against
    // concurrent fileSystem() calls.
    void replaceFileSystem(std::unique_ptr<IFileSystem> replacement);
    void restoreFileSystem();
} // namespace Common::FileSystem

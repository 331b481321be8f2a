/*
 * Declares the concrete IFileSystem that the program uses for files, directories, links and
 * command lookup. Each method is a const override and the class declares no data members, so one
 * instance carries no state of its own between calls.
 */
#pragma once

#include "Common/FileSystem/IFileSystem.h"

namespace Common::FileSystemImpl
{
    // The real file system, over POSIX calls.
    class FileSystemImpl : public Common::FileSystem::IFileSystem
    {
    public:
        using Path = Common::FileSystem::Path;
        using IFileSystem::removeFile;
        using IFileSystem::writeFileAtomically;

        bool exists(const Path& path) const override;
        bool isFile(const Path& path) const override;
        bool isDirectory(const Path& path) const override;
        bool isExecutable(const Path& path) const override;
        Path currentWorkingDirectory() const override;
        std::string readFile(const Path& path) const override;
        std::vector<std::string> readLines(const Path& path) const override;
        void writeFile(const Path& path, const std::string& content) const override;
        // The using-declaration of writeFileAtomically above keeps the base class's other
        // overloads of that name visible, since declaring this override would otherwise hide them.
        void writeFileAtomically(
            const Path& path,
            const Common::FileSystem::FileContent& content,
            const Path& temporaryDirectory,
            mode_t mode,
            const std::optional<std::string>& user,
            const std::optional<std::string>& group) const override;
        void moveFile(const Path& from, const Path& to) const override;
        std::vector<Path> listFiles(const Path& directory) const override;
        std::vector<Path> listDirectoryEntries(const Path& directory, std::size_t maxEntries) const override;
        void makeExecutable(const Path& path) const override;
        void makedirs(const Path& path) const override;
        // Likewise, the using-declaration of removeFile keeps the base's other removeFile
        // overloads callable through FileSystemImpl, which this override would otherwise hide.
        void removeFile(const Path& path, bool ignoreAbsent) const override;
        void removeFileOrDirectory(const Path& path) const override;
        std::time_t lastModifiedTime(const Path& path) const override;
        Path findCommandPath(const std::string& command) const override;
        std::optional<Path> readlink(const Path& path) const override;
    };
} // namespace Common::FileSystemImpl

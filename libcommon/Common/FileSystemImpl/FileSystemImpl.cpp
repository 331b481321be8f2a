/*
 * Implements the file-system interface on POSIX calls plus std::filesystem. Anonymous helpers do
 * raw writing, directory iteration and the temporary-file steps of atomic writes.
 * writeFileAtomically chains them: it resolves ids, chooses a directory on the target's file
 * system, writes, syncs and sets the mode of a guarded temporary file, then renames it over the
 * target and syncs the directory. Failures go through fail, which appends strerror's text to an
 * IFileSystemException.
 */
#include "Common/FileSystemImpl/FileSystemImpl.h"

#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/FileSystem/IFilePermissions.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/FileSystemImpl/OwnedFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

namespace Common::FileSystemImpl
{
    namespace
    {
        using Common::FileSystem::IFileNotFoundException;
        using Common::FileSystem::IFileSystemException;

        // Used by findCommandPath when the environment has no PATH.
        constexpr const char* defaultCommandSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

        // Takes the errno value explicitly, so callers can capture it before doing more work.
        [[noreturn]] void fail(const char* file, std::uint64_t line, const std::string& what, int error)
        {
            throw IFileSystemException(file, line, what + ": " + std::strerror(error));
        }

        // stat follows symbolic links, so a dangling link counts as absent in every query built on
        // it.
        bool statOf(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

        // A rename reaches the disk only with its directory.
        void syncDirectoryOf(const std::string& path)
        {
            // Best effort: the rename has already happened, so a failure to open or fsync the
            // directory is ignored.
            OwnedFd directoryFd(::open(Common::FileSystem::dirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (directoryFd.valid())
            {
                ::fsync(directoryFd.get());
            }
        }

        void writeAll(int fd, const std::string& content, const std::string& path)
        {
            const char* data = content.data();
            std::size_t left = content.size();
            while (left > 0)
            {
                // write may store less than asked; the loop advances by what was written until
                // everything is stored.
                ssize_t written = ::write(fd, data, left);
                if (written < 0)
                {
                    if (errno == EINTR)
                    {
                        continue;
                    }
                    fail(TARVEX_LOCATION, "Failed to write " + path, errno);
                }
                if (written == 0)
                {
                    // Nothing stored and no error given (a failing device): asking again
                    // would never end.
                    fail(TARVEX_LOCATION, "Failed to write " + path, EIO);
                }
                data += written;
                left -= static_cast<std::size_t>(written);
            }
        }

        // Calls visit with the full path of each entry (not "." or ".."), in listing order,
        // until it returns false.
        void forEachEntry(const std::string& directory, const std::function<bool(const std::string&)>& visit)
        {
            // The closedir deleter closes the stream on every exit, including when fail throws.
            std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
            if (!dir)
            {
                fail(TARVEX_LOCATION, "Failed to list directory " + directory, errno);
            }
            while (true)
            {
                // readdir returns null both at the end and on error; only a cleared errno tells
                // them apart.
                errno = 0;
                const struct dirent* entry = ::readdir(dir.get());
                if (entry == nullptr)
                {
                    if (errno != 0)
                    {
                        fail(TARVEX_LOCATION, "Failed to list directory " + directory, errno);
                    }
                    return;
                }
                std::string name = entry->d_name;
                if (name == "." || name == "..")
                {
                    continue;
                }
                if (!visit(Common::FileSystem::join(directory, name)))
                {
                    return;
                }
            }
        }

        // The temporary directory when it is on the same file system as the target's
        // directory, else the target's directory itself, so that the final rename works.
        std::string directoryForTemporaryFile(const std::string& targetDirectory, const std::string& temporaryDirectory)
        {
            struct stat target{};
            struct stat temporary{};
            // If either stat fails, if the path is not a directory, or if the device numbers
            // differ, the code falls back to the target's directory.
            if (!temporaryDirectory.empty() && statOf(temporaryDirectory, temporary) && S_ISDIR(temporary.st_mode) &&
                statOf(targetDirectory, target) && target.st_dev == temporary.st_dev)
            {
                return temporaryDirectory;
            }
            return targetDirectory;
        }

        // Removes the temporary file unless the rename consumed it.
        class TemporaryFileGuard
        {
        public:
            explicit TemporaryFileGuard(std::string path) : path_(std::move(path)) {}
            ~TemporaryFileGuard() { remove(); }
            // The moved-from guard is left with an empty path, so only one guard ever unlinks the
            // file.
            TemporaryFileGuard(TemporaryFileGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
            TemporaryFileGuard& operator=(TemporaryFileGuard&& other) noexcept
            {
                if (this != &other)
                {
                    // Unlinks the file this guard held before taking the other's. The retry in
                    // writeFileAtomically relies on this to drop its first temporary file.
                    remove();
                    path_ = std::exchange(other.path_, {});
                }
                return *this;
            }
            TemporaryFileGuard(const TemporaryFileGuard&) = delete;
            TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

            const std::string& path() const { return path_; }
            // Called once the rename has consumed the file, so the destructor has nothing to
            // remove.
            void release() { path_.clear(); }

        private:
            void remove()
            {
                if (!path_.empty())
                {
                    ::unlink(path_.c_str());
                }
            }

            std::string path_;
        };

        // What an atomic write gives its file: the mode, and the owner and group when named.
        struct AtomicFilePermissions
        {
            mode_t mode;
            std::optional<uid_t> uid;
            std::optional<gid_t> gid;
        };

        // Writes the content to a new temporary file in directory, gives it its permissions
        // and flushes and closes it. The returned guard removes the file unless released.
        TemporaryFileGuard writeTemporaryFile(
            const std::string& directory,
            const std::string& path,
            const std::string& content,
            const AtomicFilePermissions& permissions)
        {
            using Common::FileSystem::basename;
            using Common::FileSystem::join;

            // For "/etc/x.conf" and "/tmp" this gives "/tmp/.x.conf.tmp.XXXXXX". mkostemp replaces
            // the Xs in place, hence the mutable NUL-terminated copy.
            std::string pattern = join(directory, "." + basename(path) + ".tmp.XXXXXX");
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            OwnedFd fd(::mkostemp(name.data(), O_CLOEXEC));
            if (!fd.valid())
            {
                fail(TARVEX_LOCATION, "Failed to create a temporary file for " + path + " in " + directory, errno);
            }
            // The guard exists from the moment the file does, so any later fail removes the file.
            TemporaryFileGuard temporary(name.data());

            writeAll(fd.get(), content, temporary.path());
            // An id left unset is passed as -1, which tells fchown to leave it unchanged.
            if ((permissions.uid || permissions.gid) &&
                ::fchown(fd.get(), permissions.uid.value_or(static_cast<uid_t>(-1)),
                         permissions.gid.value_or(static_cast<gid_t>(-1))) != 0)
            {
                fail(TARVEX_LOCATION, "Failed to set the owner of " + path, errno);
            }
            // After fchown, which may clear set-id bits; exact, whatever the umask.
            if (::fchmod(fd.get(), permissions.mode) != 0)
            {
                fail(TARVEX_LOCATION, "Failed to set the mode of " + path, errno);
            }
            // Flushed before the rename, so the name never points at content that is not yet on
            // disk.
            if (::fsync(fd.get()) != 0)
            {
                fail(TARVEX_LOCATION, "Failed to flush " + temporary.path(), errno);
            }
            if (fd.close() != 0)
            {
                fail(TARVEX_LOCATION, "Failed to close " + temporary.path(), errno);
            }
            // Returned by move, so ownership of the unlink passes to the caller.
            return temporary;
        }

        // 0, or the errno of the failed rename.
        int renameOver(const std::string& from, const std::string& to)
        {
            // errno is read immediately after the failed rename.
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        }
    } // namespace

    bool FileSystemImpl::exists(const Path& path) const
    {
        struct stat info{};
        return statOf(path, info);
    }

    bool FileSystemImpl::isFile(const Path& path) const
    {
        struct stat info{};
        return statOf(path, info) && S_ISREG(info.st_mode);
    }

    bool FileSystemImpl::isDirectory(const Path& path) const
    {
        struct stat info{};
        return statOf(path, info) && S_ISDIR(info.st_mode);
    }

    bool FileSystemImpl::isExecutable(const Path& path) const
    {
        // access checks against the real user and group ids, not the effective ones.
        return isFile(path) && ::access(path.c_str(), X_OK) == 0;
    }

    FileSystemImpl::Path FileSystemImpl::currentWorkingDirectory() const
    {
        std::error_code error;
        auto path = std::filesystem::current_path(error);
        if (error)
        {
            fail(TARVEX_LOCATION, "Failed to get the current working directory", error.value());
        }
        return path.string();
    }

    std::string FileSystemImpl::readFile(const Path& path) const
    {
        OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
        {
            int error = errno;
            if (error == ENOENT)
            {
                throw IFileNotFoundException(TARVEX_LOCATION, "File not found: " + path);
            }
            fail(TARVEX_LOCATION, "Failed to open " + path, error);
        }
        struct stat info{};
        // Opening a directory read-only succeeds, so it is rejected here with EISDIR. If fstat
        // itself fails, reading goes ahead.
        if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            fail(TARVEX_LOCATION, "Failed to read " + path, EISDIR);
        }
        std::string content;
        char buffer[65536];
        while (true)
        {
            ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                fail(TARVEX_LOCATION, "Failed to read " + path, errno);
            }
            if (got == 0)
            {
                return content;
            }
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Splits on '\n' and drops one '\r' just before it. "a\r\nb" gives "a" and "b", "a\n\n" gives
    // "a" and "", "x\r" stays "x\r", and empty content gives no lines.
    std::vector<std::string> FileSystemImpl::readLines(const Path& path) const
    {
        std::string content = readFile(path);
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < content.size())
        {
            std::size_t end = content.find('\n', start);
            std::size_t next = end == std::string::npos ? content.size() : end + 1;
            if (end == std::string::npos)
            {
                end = content.size();
            }
            else if (end > start && content[end - 1] == '\r')
            {
                --end;
            }
            lines.push_back(content.substr(start, end - start));
            start = next;
        }
        return lines;
    }

    void FileSystemImpl::writeFile(const Path& path, const std::string& content) const
    {
        // Truncates in place, so a concurrent reader can see a partial file, unlike
        // writeFileAtomically.
        OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd.valid())
        {
            fail(TARVEX_LOCATION, "Failed to create " + path, errno);
        }
        writeAll(fd.get(), content, path);
        if (fd.close() != 0)
        {
            fail(TARVEX_LOCATION, "Failed to close " + path, errno);
        }
    }

    void FileSystemImpl::writeFileAtomically(
        const Path& path,
        const Common::FileSystem::FileContent& content,
        const Path& temporaryDirectory,
        mode_t mode,
        const std::optional<std::string>& user,
        const std::optional<std::string>& group) const
    {
        using Common::FileSystem::dirName;
        using Common::FileSystem::filePermissions;

        // Names are resolved first: an unknown user or group must not leave a file behind.
        AtomicFilePermissions permissions{ mode, std::nullopt, std::nullopt };
        if (user)
        {
            permissions.uid = filePermissions()->getUserId(*user);
        }
        if (group)
        {
            permissions.gid = filePermissions()->getGroupId(*group);
        }

        const std::string targetDirectory = dirName(path);
        const std::string directory = directoryForTemporaryFile(targetDirectory, temporaryDirectory);
        // From here until release, any throw unlinks the temporary file while the target stays
        // untouched.
        TemporaryFileGuard temporary = writeTemporaryFile(directory, path, content.text, permissions);
        int error = renameOver(temporary.path(), path);
        // Retried only when the first file was outside the target's directory; a second write
        // beside the target cannot hit EXDEV for that reason.
        if (error == EXDEV && directory != targetDirectory)
        {
            // Two mounts of one file system (a bind mount) share the device number, yet a
            // rename between them is refused: write the file again beside the target.
            temporary = writeTemporaryFile(targetDirectory, path, content.text, permissions);
            error = renameOver(temporary.path(), path);
        }
        if (error != 0)
        {
            // The guard is still armed, so this throw also removes the temporary file.
            fail(TARVEX_LOCATION, "Failed to move " + temporary.path() + " to " + path, error);
        }
        temporary.release();
        syncDirectoryOf(path);
    }

    void FileSystemImpl::moveFile(const Path& from, const Path& to) const
    {
        if (::rename(from.c_str(), to.c_str()) != 0)
        {
            fail(TARVEX_LOCATION, "Failed to move " + from + " to " + to, errno);
        }
        // The destination directory is synced so the new name is durable.
        syncDirectoryOf(to);
    }

    std::vector<FileSystemImpl::Path> FileSystemImpl::listFiles(const Path& directory) const
    {
        std::vector<Path> files;
        forEachEntry(directory, [&](const std::string& entry) {
            // isFile follows links, so a link to a regular file is listed and a link to a
            // directory is not.
            if (isFile(entry))
            {
                files.push_back(entry);
            }
            return true;
        });
        return files;
    }

    std::vector<FileSystemImpl::Path> FileSystemImpl::listDirectoryEntries(
        const Path& directory, std::size_t maxEntries) const
    {
        std::vector<Path> entries;
        // Returns before opening the directory, so a missing directory does not throw when the
        // limit is zero.
        if (maxEntries == 0)
        {
            return entries;
        }
        forEachEntry(directory, [&](const std::string& entry) {
            entries.push_back(entry);
            // Returning false stops iteration once the limit is reached.
            return entries.size() < maxEntries;
        });
        return entries;
    }

    void FileSystemImpl::makeExecutable(const Path& path) const
    {
        struct stat info{};
        if (!statOf(path, info))
        {
            fail(TARVEX_LOCATION, "Failed to make " + path + " executable", errno);
        }
        mode_t readBits = info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
        // Each read bit shifted right by two lands on the matching execute bit, and the owner
        // always gets execute. For example, 0644 gives 0755, 0640 gives 0750 and 0600 gives 0700.
        mode_t mode = (info.st_mode & 07777) | S_IXUSR | (readBits >> 2);
        if (::chmod(path.c_str(), mode) != 0)
        {
            fail(TARVEX_LOCATION, "Failed to make " + path + " executable", errno);
        }
    }

    void FileSystemImpl::makedirs(const Path& path) const
    {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error)
        {
            fail(TARVEX_LOCATION, "Failed to create directory " + path, error.value());
        }
        // Catches a path that already exists but is not a directory when create_directories
        // reports no error.
        if (!isDirectory(path))
        {
            fail(TARVEX_LOCATION, "Failed to create directory " + path, ENOTDIR);
        }
    }

    void FileSystemImpl::removeFile(const Path& path, bool ignoreAbsent) const
    {
        // unlink refuses directories, so a directory path ends in fail with the system's error.
        if (::unlink(path.c_str()) != 0)
        {
            int error = errno;
            if (error == ENOENT && ignoreAbsent)
            {
                return;
            }
            if (error == ENOENT)
            {
                throw IFileNotFoundException(TARVEX_LOCATION, "Failed to remove " + path + ": file not found");
            }
            fail(TARVEX_LOCATION, "Failed to remove " + path, error);
        }
    }

    void FileSystemImpl::removeFileOrDirectory(const Path& path) const
    {
        std::error_code error;
        // A missing path is not an error for remove_all.
        std::filesystem::remove_all(path, error);
        if (error)
        {
            fail(TARVEX_LOCATION, "Failed to remove " + path, error.value());
        }
    }

    std::time_t FileSystemImpl::lastModifiedTime(const Path& path) const
    {
        struct stat info{};
        return statOf(path, info) ? info.st_mtime : static_cast<std::time_t>(-1);
    }

    FileSystemImpl::Path FileSystemImpl::findCommandPath(const std::string& command) const
    {
        if (command.empty())
        {
            throw IFileSystemException(TARVEX_LOCATION, "No command name given");
        }
        // A name containing a slash is checked as given and never searched along PATH.
        if (command.find('/') != std::string::npos)
        {
            if (isExecutable(command))
            {
                return command;
            }
            throw IFileSystemException(TARVEX_LOCATION, "Command not executable: " + command);
        }
        const char* fromEnvironment = std::getenv("PATH");
        // A PATH that is set but empty yields a single empty entry, which is skipped, so the
        // command is not found.
        std::string searchPath = fromEnvironment != nullptr ? fromEnvironment : defaultCommandSearchPath;
        std::size_t start = 0;
        // The <= bound also visits the empty entry after a trailing colon. For "/bin:", "/bin" is
        // tried, then "" is skipped and the loop ends.
        while (start <= searchPath.size())
        {
            std::size_t end = searchPath.find(':', start);
            if (end == std::string::npos)
            {
                end = searchPath.size();
            }
            std::string directory = searchPath.substr(start, end - start);
            // An empty entry would mean the working directory; commands are never taken from there.
            if (!directory.empty())
            {
                std::string candidate = Common::FileSystem::join(directory, command);
                if (isExecutable(candidate))
                {
                    return candidate;
                }
            }
            // Past the last entry, end equals the size, so start moves beyond it and the loop
            // stops.
            start = end + 1;
        }
        throw IFileSystemException(TARVEX_LOCATION, "Command not found: " + command);
    }

    std::optional<FileSystemImpl::Path> FileSystemImpl::readlink(const Path& path) const
    {
        std::error_code error;
        auto target = std::filesystem::read_symlink(path, error);
        if (error)
        {
            // Any failure, whether the path is not a link, is missing or is unreadable, yields
            // nothing rather than an exception.
            return std::nullopt;
        }
        return target.string();
    }
} // namespace Common::FileSystemImpl

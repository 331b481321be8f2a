/*
 * Forwards to the process-wide file system's writeFileAtomically, reordering arguments: content
 * comes first here, the path first there, and mode comes before user and group.
 */
#include "Common/FileSystem/AtomicFile.h"

#include "Common/FileSystem/IFileSystem.h"

namespace Common::FileSystem
{
    void createAtomicFileWithPermissions(
        const FileContent& content,
        const std::string& path,
        const std::string& temporaryDirectory,
        const std::string& user,
        const std::string& group,
        mode_t mode)
    {
        fileSystem()->writeFileAtomically(path, content, temporaryDirectory, mode, user, group);
    }
} // namespace Common::FileSystem

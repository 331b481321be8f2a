// The process-wide file-system and file-permissions objects and their test replacements.
#include "Common/FileSystem/IFilePermissions.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystemImpl/FilePermissionsImpl.h"
#include "Common/FileSystemImpl/FileSystemImpl.h"

namespace Common::FileSystem
{
    namespace
    {
        std::unique_ptr<IFileSystem>& fileSystemReplacement()
        {
            // Empty until a test calls replaceFileSystem; owned here and destroyed by
            // restoreFileSystem or at exit.
            static std::unique_ptr<IFileSystem> replacement;
            return replacement;
        }

        std::unique_ptr<IFilePermissions>& filePermissionsReplacement()
        {
            static std::unique_ptr<IFilePermissions> replacement;
            return replacement;
        }
    } // namespace

    IFileSystem* fileSystem()
    {
        // Built on the first call even while a replacement is set.
        static FileSystemImpl::FileSystemImpl real;
        auto& replacement = fileSystemReplacement();
        // Checked on every call, so a replacement takes effect at once. A pointer obtained while a
        // replacement is set stays valid only until the next replace or restore call, which
        // destroys that replacement.
        return replacement ? replacement.get() : &real;
    }

    void replaceFileSystem(std::unique_ptr<IFileSystem> replacement) { fileSystemReplacement() = std::move(replacement); }

    void restoreFileSystem() { fileSystemReplacement().reset(); }

    IFilePermissions* filePermissions()
    {
        static FileSystemImpl::FilePermissionsImpl real;
        auto& replacement = filePermissionsReplacement();
        // Works as fileSystem does: the real object is the fallback, and a replacement wins while
        // set.
        return replacement ? replacement.get() : &real;
    }

    void replaceFilePermissions(std::unique_ptr<IFilePermissions> replacement)
    {
        filePermissionsReplacement() = std::move(replacement);
    }

    void restoreFilePermissions() { filePermissionsReplacement().reset(); }
} // namespace Common::FileSystem

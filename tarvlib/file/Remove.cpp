/*
 * Deletes a path through std::filesystem::remove; a missing path is not an error.
 */
#include "tarvlib/file/Remove.h"

namespace tarvlib::filesystem
{
    bool Remove(const std::filesystem::path& path)
    {
        // Returns false for a missing path, and that result is ignored. Other failures throw.
        std::filesystem::remove(path);
        return true;
    }

    bool RemoveFile(const std::filesystem::path& path) { return Remove(path); }
} // namespace tarvlib::filesystem

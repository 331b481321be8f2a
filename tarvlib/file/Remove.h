#pragma once

#include <filesystem>

namespace tarvlib::filesystem
{
    // Deletes a file or an empty directory; a missing path is no error. Any other failure throws
    // std::filesystem::filesystem_error. Returns true whenever it does not throw.
    bool Remove(const std::filesystem::path& path);
    // The same, for callers that discard a downloaded file.
    bool RemoveFile(const std::filesystem::path& path);
} // namespace tarvlib::filesystem

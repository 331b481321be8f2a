#pragma once

#include <filesystem>
#include <ios>
#include <string>

namespace tarvlib::filesystem
{
    // The whole content of a regular file, byte for byte (mode: std::ios_base::binary or none).
    // Throws std::system_error (errno) "Failed to open <path>", std::filesystem::filesystem_error
    // when the size cannot be read (a directory, say) and std::ios_base::failure on a read error.
    std::string ReadFile(const std::filesystem::path& path, std::ios_base::openmode mode);
} // namespace tarvlib::filesystem

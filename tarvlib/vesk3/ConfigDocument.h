#pragma once

#include "tarvlib/vesk3/Config.h"

#include <filesystem>

namespace tarvlib::vesk3
{
    // Writes the config as its XML document, replacing the target atomically; on failure the
    // old file stays in place.
    void SaveConfig(const Config& config, const std::filesystem::path& path);

    // Reads a config document. Throws std::runtime_error "Cannot load config: ..." for a file
    // that cannot be read or parsed, "Malformed config: root element is not <config>" otherwise.
    Config LoadConfig(const std::filesystem::path& path);
} // namespace tarvlib::vesk3

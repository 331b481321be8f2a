#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/manifest/ManifestEntry.h"

#include <filesystem>
#include <vector>

namespace tarvlib::manifest
{
    // One loaded and verified manifest of a folder.
    struct ManifestFile
    {
        // Loads and verifies the manifest; LoadManifestFile's errors propagate.
        ManifestFile(std::filesystem::path manifestPath, const tarvlib::crypto::TrustStore& roots);

        // Checks the entries in order; throws std::runtime_error "Invalid file <path>" or
        // "Missing file <path>" at the first that is not valid.
        void verify() const;

        std::filesystem::path path;
        std::vector<ManifestEntry> entries;
    };
} // namespace tarvlib::manifest

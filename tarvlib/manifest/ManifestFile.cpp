/*
 * Loads a manifest once at construction and checks its files on request, stopping at the first
 * file that is not valid.
 */
#include "tarvlib/manifest/ManifestFile.h"

#include "tarvlib/manifest/LoadManifestFile.h"

#include <stdexcept>

namespace tarvlib::manifest
{
    ManifestFile::ManifestFile(std::filesystem::path manifestPath, const tarvlib::crypto::TrustStore& roots)
        : path(std::move(manifestPath)), entries(LoadManifestFile(path, roots))
    {
    }

    void ManifestFile::verify() const
    {
        for (const auto& entry : entries)
        {
            // Entries after the first failure are not checked.
            switch (entry.check())
            {
                case ManifestEntryStatus::Valid:
                    break;
                case ManifestEntryStatus::Invalid:
                    throw std::runtime_error("Invalid file " + entry.path.string());
                case ManifestEntryStatus::Missing:
                    throw std::runtime_error("Missing file " + entry.path.string());
            }
        }
    }
} // namespace tarvlib::manifest

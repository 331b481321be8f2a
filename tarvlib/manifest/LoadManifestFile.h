#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/manifest/ManifestEntry.h"

#include <filesystem>
#include <vector>

namespace tarvlib::manifest
{
    // Reads one signed manifest, verifies its signatures against `roots` (the strong ones when
    // there are any, else the legacy one) and returns the entries that the accepted signatures
    // cover, in file order, with absolute paths below the manifest's directory. Throws on every
    // failure; never returns a partial list.
    std::vector<ManifestEntry> LoadManifestFile(const std::filesystem::path& manifest,
                                                const tarvlib::crypto::TrustStore& roots);

    // The written path with '\' read as '/', and "." and empty components dropped.
    std::filesystem::path NormaliseWrittenPath(const std::filesystem::path& written);
} // namespace tarvlib::manifest

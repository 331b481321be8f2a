#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvlib::manifest
{
    // The result of checking one manifested file.
    enum class ManifestEntryStatus
    {
        Valid = 0,
        Invalid = 1,
        Missing = 2,
    };

    // One file listed by a manifest, with its size and expected digests.
    struct ManifestEntry
    {
        std::filesystem::path path;        // absolute, set when the manifest is loaded
        std::filesystem::path writtenPath; // as written; normalised when the manifest is loaded
        std::uint64_t size = 0;
        std::string sha1;                  // lowercase hex; empty when the manifest gives none
        std::string sha256;
        std::string sha384;
        std::string sha3_256;
        std::string sha3_384;
        int algorithms = 0;                // DigestAlgorithm mask: Sha1 plus every digest line read

        // Reads the file once and compares its size, then each listed digest. Never throws:
        // problems are logged as warnings and give Invalid or Missing.
        ManifestEntryStatus check() const;
    };
} // namespace tarvlib::manifest

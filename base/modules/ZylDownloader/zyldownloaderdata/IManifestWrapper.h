#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ZylDownloader
{
    // What the manifest check of a product folder found.
    struct ManifestVerificationResult
    {
        // Every entry below the folder that is not a manifest and that no manifest lists
        // (directories and symbolic links included).
        std::set<std::filesystem::path> unmanifestedPaths;
        // Absolute path of every manifest entry, manifest by manifest in entry order.
        std::vector<std::filesystem::path> manifestedFiles;
    };

    // Runs the signed-manifest check of a product folder against the trust store of a
    // certificate directory.
    class IManifestWrapper
    {
    public:
        virtual ~IManifestWrapper() = default;
        // Throws the manifest check's std::runtime_error for a bad signature, manifest or file.
        virtual ManifestVerificationResult verify(
            const std::string& productFolder, const std::string& certificateDirectory) const = 0;
    };
} // namespace ZylDownloader

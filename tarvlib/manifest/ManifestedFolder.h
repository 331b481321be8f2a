#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/manifest/ManifestFile.h"

#include <filesystem>
#include <list>
#include <set>
#include <vector>

namespace tarvlib::manifest
{
    // A product folder seen through its signed manifests. Construction finds and verifies every
    // manifest (any file named "*manifest.dat" but "cmanifest.dat", up to 1 MiB) and requires one
    // at the folder's root; verify() then checks every listed file.
    class ManifestedFolder
    {
    public:
        // Throws the file-system error of the walk, a manifest's load error, or
        // std::runtime_error when there is no manifest or no root manifest.
        ManifestedFolder(const std::filesystem::path& folderPath, const tarvlib::crypto::TrustStore& roots);

        // Throws std::runtime_error "Invalid file <path>" or "Missing file <path>" at the first
        // listed file that is not as listed. Reads the files again at each call.
        void verify() const;

        // The absolute path of every entry of every manifest, manifest by manifest.
        std::vector<std::filesystem::path> manifestedFiles() const;

        // Largest file read as a manifest.
        static constexpr std::uintmax_t MaxManifestSize = 1024 * 1024;
        // Whether a path met in the walk is read as a manifest (its size is read for that).
        static bool IsManifestFile(const std::filesystem::path& path);

        std::filesystem::path folder;
        std::list<ManifestFile> manifests;
        // Every path met in the walk that is not a manifest and that no manifest lists; the
        // caller may move it out once done with the object.
        std::set<std::filesystem::path> unmanifestedFiles;
    };
} // namespace tarvlib::manifest

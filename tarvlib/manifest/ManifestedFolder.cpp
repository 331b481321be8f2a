/*
 * Builds a view of a folder from the manifests a recursive walk finds, splitting walk paths into
 * manifests and the rest, then removing from the rest each path a manifest lists. Construction
 * loads each manifest and needs one named manifest.dat directly under the folder. verify and
 * manifestedFiles then go through the loaded manifests in walk order.
 */
#include "tarvlib/manifest/ManifestedFolder.h"

#include <stdexcept>

namespace tarvlib::manifest
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr std::string_view manifestSuffix = "manifest.dat";
        constexpr std::string_view excludedName = "cmanifest.dat";
    } // namespace

    bool ManifestedFolder::IsManifestFile(const fs::path& path)
    {
        const std::string name = path.filename().string();
        // Any name ending in manifest.dat counts, such as xmanifest.dat; a root manifest.dat over
        // 1 MiB is not loaded, so construction then fails for lack of a root.
        if (name.size() < manifestSuffix.size() || !name.ends_with(manifestSuffix) || name == excludedName)
        {
            return false;
        }
        return fs::file_size(path) <= MaxManifestSize;
    }

    ManifestedFolder::ManifestedFolder(const fs::path& folderPath, const tarvlib::crypto::TrustStore& roots)
        : folder(fs::absolute(folderPath))
    {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
        {
            if (IsManifestFile(entry.path()))
            {
                manifests.emplace_back(entry.path(), roots);
            }
            else
            {
                // Directories met in the walk land here too, unless a manifest lists them.
                unmanifestedFiles.insert(entry.path());
            }
        }
        if (manifests.empty())
        {
            throw std::runtime_error("ManifestedFolder: no manifest files found in " + folder.string());
        }
        const fs::path root = folder / "manifest.dat";
        bool foundRoot = false;
        for (const auto& manifest : manifests)
        {
            foundRoot = foundRoot || manifest.path == root;
            for (const auto& entry : manifest.entries)
            {
                // A listed path removes only a walk path equal to it.
                unmanifestedFiles.erase(entry.path);
            }
        }
        if (!foundRoot)
        {
            throw std::runtime_error("ManifestedFolder: did not find a root manifest file " + root.string());
        }
    }

    void ManifestedFolder::verify() const
    {
        for (const auto& manifest : manifests)
        {
            manifest.verify();
        }
    }

    std::vector<fs::path> ManifestedFolder::manifestedFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& manifest : manifests)
        {
            for (const auto& entry : manifest.entries)
            {
                // A file listed by two manifests appears twice; nothing is deduplicated.
                files.push_back(entry.path);
            }
        }
        return files;
    }
} // namespace tarvlib::manifest

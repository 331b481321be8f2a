#pragma once

#include <string>
#include <vector>

namespace UpdateUtilities
{
    // The installed-features file (path manager's): one compact JSON array of the feature
    // names the last install pass delivered, owned by the update-scheduler user and the
    // product group, mode 0640, written atomically.

    bool installedFeaturesFileExists();

    // The names in the file; empty when there is no file. Throws nlohmann::json's exceptions
    // for content that is not an array of strings, Common::FileSystem::IFileSystemException
    // when the file cannot be read.
    std::vector<std::string> readInstalledFeaturesJsonFile();

    // Throws nlohmann::json's exception for a name that is not UTF-8, and
    // Common::FileSystem::IFileSystemException when the file cannot be written.
    void writeInstalledFeaturesJsonFile(const std::vector<std::string>& features);

    // True when the product provides a requested feature that is not installed yet.
    bool featureSetsDiffer(
        const std::vector<std::string>& productFeatures,
        const std::vector<std::string>& installedFeatures,
        const std::vector<std::string>& requestedFeatures);
} // namespace UpdateUtilities

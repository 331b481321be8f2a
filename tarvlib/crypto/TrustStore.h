#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvlib::crypto
{
    // The trusted root certificates, a plain value that does not change once loaded.
    struct TrustStore
    {
        struct Entry
        {
            // The whole text of one ".crt" file as read; it is parsed by each chain check.
            std::string certificate;
        };

        TrustStore() = default;
        // Reads every entry of each directory whose extension is exactly ".crt", in listing
        // order. Paths that do not exist or are not directories are skipped; listing and read
        // failures throw.
        TrustStore(const std::vector<std::filesystem::path>& directories, int checkTime);

        std::vector<Entry> entries;
        // 0: chain checks ignore validity dates; any other value: they check them against now.
        int checkTime = 1;
    };

    // The store of one directory.
    TrustStore LoadTrustStore(const std::filesystem::path& directory, int checkTime);
} // namespace tarvlib::crypto

#pragma once

#include <cstdint>
#include <string>

namespace Common::DownloadReport
{
    // The outcome of one product (or subscription) in a download report.
    struct ProductReport
    {
        // In-memory order; the report file uses its own numbering (DownloadReport.cpp maps
        // the two). A larger value is the worse outcome when sub-products are folded.
        enum ProductStatus : std::int32_t
        {
            UpToDate = 0,
            Upgraded = 1,
            Uninstalled = 2,
            UninstallFailed = 3,
            SyncFailed = 4,
            InstallFailed = 5,
            VerifyFailed = 6,
        };

        std::string name;
        std::string rigidName;
        std::string downloadedVersion;
        std::string errorDescription;
        std::string installedVersion;
        ProductStatus productStatus = SyncFailed;

        // "UpToDate", "Upgraded", ...: for log records only.
        std::string statusToString() const;

        bool operator==(const ProductReport&) const = default;
    };

    // One downloaded product as the repository offers it, with the version installed.
    struct WarehouseComponent
    {
        std::string rigidName;
        std::string productName;
        std::string warehouseVersion;
        std::string installedVersion;

        bool operator==(const WarehouseComponent&) const = default;
    };
} // namespace Common::DownloadReport

#pragma once

#include "Common/DownloadReport/ProductReport.h"
#include "Common/DownloadReport/RepositoryStatus.h"

#include <string>
#include <tuple>
#include <vector>

namespace Common::DownloadReport
{
    // The outcome of one update run. Its JSON form (ZylDownloaderProto.DownloadStatusReport)
    // is the report file; its status is the downloader's exit code. The members are set
    // directly by the report builder and the run.
    class DownloadReport
    {
    public:
        RepositoryStatus status = UNSPECIFIED;
        std::string description;
        std::string zylError;
        std::string startTime;
        std::string finishTime;
        std::string urlSource;
        std::vector<ProductReport> products;
        std::vector<WarehouseComponent> warehouseComponents;
        bool supplementOnly = false;
        // Held in memory only: the report file has no field for it.
        bool baseDowngraded = false;

        RepositoryStatus getStatus() const { return status; }
        int getExitCode() const { return static_cast<int>(status); }
        const std::string& getDescription() const { return description; }
        const std::string& getZylError() const { return zylError; }
        const std::string& getStartTime() const { return startTime; }
        const std::string& getFinishTime() const { return finishTime; }
        std::string getSourceURL() const { return urlSource; }
        const std::vector<ProductReport>& getProducts() const { return products; }
        const std::vector<WarehouseComponent>& getWarehouseComponents() const { return warehouseComponents; }
        bool isSupplementOnlyUpdate() const { return supplementOnly; }
        bool isBaseDowngraded() const { return baseDowngraded; }

        // Replaces products and warehouse components by copies of the other report's lists.
        void copyProductsAndComponentsFrom(const DownloadReport& other);

        // The JSON text of the report: every field written, also when empty or false.
        static std::string fromReport(const DownloadReport& report);
        // The exit code and the JSON text.
        static std::tuple<int, std::string> CodeAndSerialize(const DownloadReport& report);
        // A report from its JSON text; unknown keys are skipped and baseDowngraded is false.
        // Throws DownloadReportParseException ("Failed to load DownloadReport from string").
        static DownloadReport toReport(const std::string& serialisedReport);
    };
} // namespace Common::DownloadReport

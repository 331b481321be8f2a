/*
 * Gives each product status its enumerator name as text for log records.
 */
#include "Common/DownloadReport/ProductReport.h"

namespace Common::DownloadReport
{
    std::string ProductReport::statusToString() const
    {
        switch (productStatus)
        {
            case UpToDate:
                return "UpToDate";
            case Upgraded:
                return "Upgraded";
            case Uninstalled:
                return "Uninstalled";
            case UninstallFailed:
                return "UninstallFailed";
            case SyncFailed:
                return "SyncFailed";
            case InstallFailed:
                return "InstallFailed";
            case VerifyFailed:
                return "VerifyFailed";
        }
        // Reached only by a value outside the seven enumerators, e.g. an integer cast into
        // ProductStatus.
        return "Unknown";
    }
} // namespace Common::DownloadReport

/*
 * Filters a directory listing down to update report files by matching each base name's prefix and
 * suffix.
 */
#include "Common/UpdateUtilities/UpdateReportFiles.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"

namespace UpdateUtilities
{
    std::vector<std::string> listUpdateReportFiles(const std::string& directory)
    {
        static const std::string prefix = "update_report";
        static const std::string suffix = ".json";
        std::vector<std::string> reports;
        for (const auto& path : Common::FileSystem::fileSystem()->listFiles(directory))
        {
            const std::string name = Common::FileSystem::basename(path);
            // The length test keeps the suffix comparison in range and stops prefix and suffix
            // from overlapping. "update_report.json" (18 characters) matches; "update_repor.json"
            // (17) does not.
            if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            {
                reports.push_back(path);
            }
        }
        return reports;
    }
} // namespace UpdateUtilities

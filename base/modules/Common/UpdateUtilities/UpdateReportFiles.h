#pragma once

#include <string>
#include <vector>

namespace UpdateUtilities
{
    // The files of the directory whose name begins with "update_report" and ends with
    // ".json", full paths in listing order.
    std::vector<std::string> listUpdateReportFiles(const std::string& directory);
} // namespace UpdateUtilities

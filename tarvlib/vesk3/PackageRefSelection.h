#pragma once

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageRef.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // Reduces the package refs of one suite (no tag) or supplement (the tag of the supplement
    // ref that reached it) to those this endpoint takes: filtered on platform, features and
    // tag with release groups, then the highest version of each line id. The result is ordered
    // by line id. A supplement with nothing left throws std::runtime_error ("Sync error: ...").
    std::vector<PackageRef> SelectPackageRefs(const std::string& documentName, const std::vector<PackageRef>& refs,
                                              const std::optional<std::string>& platform, const Config& config,
                                              const std::optional<std::string>& tag);
} // namespace tarvlib::vesk3

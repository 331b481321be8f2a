#pragma once

#include <string>

namespace tarvlib::string
{
    // Below 0, 0 or above 0 as the first version text is lower than, equal to or higher than
    // the second (order of VersionOrder.h). Accepts any texts, empty ones too; never throws.
    int VersionComparison(const std::string& first, const std::string& second) noexcept;
} // namespace tarvlib::string

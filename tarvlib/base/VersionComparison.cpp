#include "tarvlib/base/VersionComparison.h"

#include "tarvlib/base/VersionOrder.h"

namespace tarvlib::string
{
    int VersionComparison(const std::string& first, const std::string& second) noexcept
    {
        try
        {
            return detail::CompareVersions(first, second);
        }
        catch (...)
        {
            // Only allocation can fail; fall back to a plain byte order rather than throw.
            return first.compare(second);
        }
    }
} // namespace tarvlib::string

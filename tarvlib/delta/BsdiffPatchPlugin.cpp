#include "tarvlib/delta/BsdiffPatchPlugin.h"

#include "tarvlib/delta/Bspatch.h"

#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    std::string BsdiffPatchPlugin::Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const
    {
        uint64_t newSize = 0;
        if (BspatchNewSize(patch, newSize) != BSPATCH_OK)
        {
            throw std::runtime_error(name + ": failed integrity check");
        }
        std::string result(newSize, '\0');
        if (const BspatchResult rc = Bspatch(oldBytes, patch, result.data(), result.size()); rc != BSPATCH_OK)
        {
            throw std::runtime_error(name + ": " + std::to_string(rc));
        }
        return result;
    }
} // namespace tarvlib::vesk3::delta

/*
 * Applies a BSDIFF40 patch to a whole buffer and turns the patcher's result codes into exceptions
 * that carry the caller's name. The new size is read from the header and bounded before the output
 * buffer is allocated. Bspatch then fills that buffer in place.
 */
#include "tarvlib/delta/BsdiffPatchPlugin.h"

#include "tarvlib/delta/Bspatch.h"

#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    // Uses the format's own ceiling as the bound.
    std::string BsdiffPatchPlugin::Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const
    {
        return ApplyBounded(oldBytes, patch, name, BSPATCH_MAX_NEW_SIZE);
    }

    std::string BsdiffPatchPlugin::ApplyBounded(
        std::string_view oldBytes, std::string_view patch, const std::string& name, uint64_t maxNewSize) const
    {
        uint64_t newSize = 0;
        // Reads only the header, so a patch that is too large is refused before any memory is
        // reserved.
        if (BspatchNewSize(patch, newSize) != BSPATCH_OK)
        {
            throw std::runtime_error(name + ": failed integrity check");
        }
        if (newSize > maxNewSize)
        {
            throw std::runtime_error(name + ": new size " + std::to_string(newSize) + " exceeds the expected " +
                                     std::to_string(maxNewSize) + " bytes");
        }
        // Sized exactly to newSize, so Bspatch cannot report that the output is too small.
        std::string result(newSize, '\0');
        if (const BspatchResult rc = Bspatch(oldBytes, patch, result.data(), result.size()); rc != BSPATCH_OK)
        {
            // The message carries the numeric BspatchResult code.
            throw std::runtime_error(name + ": " + std::to_string(rc));
        }
        return result;
    }
} // namespace tarvlib::vesk3::delta

#pragma once

#include "tarvlib/delta/PatchPlugin.h"

#include <cstdint>

namespace tarvlib::vesk3::delta
{
    // Applies BSDIFF40 patches (see Bspatch.h).
    class BsdiffPatchPlugin : public PatchPlugin
    {
    public:
        std::string Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const override;
        // The same, refusing before any memory is reserved a patch whose new size exceeds what
        // the caller expects: std::runtime_error "<name>: new size <N> exceeds the expected
        // <maxNewSize> bytes".
        std::string ApplyBounded(
            std::string_view oldBytes, std::string_view patch, const std::string& name, uint64_t maxNewSize) const;
    };
} // namespace tarvlib::vesk3::delta

#pragma once

#include "tarvlib/delta/PatchPlugin.h"

namespace tarvlib::vesk3::delta
{
    // Applies BSDIFF40 patches (see Bspatch.h).
    class BsdiffPatchPlugin : public PatchPlugin
    {
    public:
        std::string Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const override;
    };
} // namespace tarvlib::vesk3::delta

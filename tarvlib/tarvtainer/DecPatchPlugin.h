#pragma once

#include "tarvlib/delta/PatchPlugin.h"

namespace tarvlib::vesk3::delta
{
    // Rebuilds a tarvtainer from the old one and a container delta (ApplyTarvtainerDelta).
    class DecPatchPlugin : public PatchPlugin
    {
    public:
        std::string Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const override;
    };
} // namespace tarvlib::vesk3::delta

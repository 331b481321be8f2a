/*
 * Exposes container-delta application through the patch plugin interface, forwarding every
 * argument unchanged.
 */
#include "tarvlib/tarvtainer/DecPatchPlugin.h"

#include "tarvlib/tarvtainer/TarvtainerDelta.h"

namespace tarvlib::vesk3::delta
{
    std::string DecPatchPlugin::Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const
    {
        return ApplyTarvtainerDelta(oldBytes, patch, name);
    }
} // namespace tarvlib::vesk3::delta

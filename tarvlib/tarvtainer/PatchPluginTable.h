#pragma once

#include "tarvlib/delta/PatchPlugin.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    struct PatchPluginRow
    {
        std::string_view name;
        const PatchPlugin* plugin;
    };

    // The patch algorithms by name: "dec" and "zqd" (container deltas) and "bsdiff".
    const std::array<PatchPluginRow, 3>& PatchPluginTable();

    // Applies the patch with the plugin of that algorithm name (exact, case-sensitive; empty
    // means bsdiff). An unknown name throws std::runtime_error
    // "<name>: unknown algorithm <algorithm>". `name` prefixes every message.
    std::string ApplyPatch(
        std::string_view oldBytes, const std::string& algorithm, std::string_view patch, const std::string& name);
    // The same with an upper bound on the new bytes: a bsdiff patch announcing more is refused
    // before memory is reserved, a rebuilt container longer than the bound afterwards.
    std::string ApplyPatch(std::string_view oldBytes, const std::string& algorithm, std::string_view patch,
                           const std::string& name, std::uint64_t maxNewSize);
} // namespace tarvlib::vesk3::delta

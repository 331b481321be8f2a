/*
 * Maps patch algorithm names to process-wide plugin objects and applies a patch by name. The
 * bounded ApplyPatch passes the size limit into bsdiff and checks every other plugin's output
 * after it is built.
 */
#include "tarvlib/tarvtainer/PatchPluginTable.h"

#include "tarvlib/delta/BsdiffPatchPlugin.h"
#include "tarvlib/tarvtainer/DecPatchPlugin.h"
#include "tarvlib/tarvtainer/ZqdPatchPlugin.h"

#include <algorithm>
#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        // Stateless plugins that live for the whole process.
        const DecPatchPlugin decPlugin;
        const ZqdPatchPlugin zqdPlugin;
        const BsdiffPatchPlugin bsdiffPlugin;

        // Names are matched exactly and case-sensitively; an empty name is handled before the
        // table is searched.
        const std::array<PatchPluginRow, 3> table{{
            {"dec", &decPlugin},
            {"zqd", &zqdPlugin},
            {"bsdiff", &bsdiffPlugin},
        }};
    } // namespace

    const std::array<PatchPluginRow, 3>& PatchPluginTable() { return table; }

    std::string ApplyPatch(
        std::string_view oldBytes, const std::string& algorithm, std::string_view patch, const std::string& name)
    {
        if (algorithm.empty())
        {
            // An empty algorithm name means bsdiff.
            return bsdiffPlugin.Apply(oldBytes, patch, name);
        }
        const auto row =
            std::find_if(table.begin(), table.end(), [&algorithm](const PatchPluginRow& r) { return r.name == algorithm; });
        if (row == table.end())
        {
            // An unknown name throws before any patch bytes are read.
            throw std::runtime_error(name + ": unknown algorithm " + algorithm);
        }
        return row->plugin->Apply(oldBytes, patch, name);
    }

    std::string ApplyPatch(std::string_view oldBytes, const std::string& algorithm, std::string_view patch,
                           const std::string& name, std::uint64_t maxNewSize)
    {
        // Only bsdiff gets the limit while it runs; other plugins build their whole output first.
        if (algorithm.empty() || algorithm == "bsdiff")
        {
            return bsdiffPlugin.ApplyBounded(oldBytes, patch, name, maxNewSize);
        }
        std::string result = ApplyPatch(oldBytes, algorithm, patch, name);
        // Example: with maxNewSize 1000, a 1001-byte result throws, while exactly 1000 bytes is
        // returned.
        if (result.size() > maxNewSize)
        {
            throw std::runtime_error(name + ": new size " + std::to_string(result.size()) + " exceeds the expected " +
                                     std::to_string(maxNewSize) + " bytes");
        }
        return result;
    }
} // namespace tarvlib::vesk3::delta

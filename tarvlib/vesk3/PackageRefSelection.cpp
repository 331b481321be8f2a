/*
 * Narrows the package refs of one suite or supplement to the ones this endpoint takes, one per
 * line id. Each ref is first run through the platform, feature and tag checks by ExclusionReason,
 * and a failing ref is logged at debug level with the first reason found. Surviving refs are kept
 * as pointers into `refs`, keyed by line id, and the one with the highest version replaces the
 * others. After the loop, each line id that had rivals gets one warning naming the winner. When a
 * tag is given, an empty result throws. The result holds copies, ordered by line id.
 */
#include "tarvlib/vesk3/PackageRefSelection.h"

#include "tarvlib/base/VersionComparison.h"
#include "tarvlib/logging/LogStream.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        bool Contains(const std::vector<std::string>& list, const std::string& value)
        {
            return std::find(list.begin(), list.end(), value) != list.end();
        }

        bool AnyIn(const std::vector<std::string>& list, const std::set<std::string>& set)
        {
            return std::any_of(list.begin(), list.end(), [&](const std::string& value) { return set.contains(value); });
        }

        bool PlatformFits(const PackageRef& ref, const std::optional<std::string>& platform)
        {
            // A ref passes when no platform is known, when the ref lists no platforms, or when its
            // list holds the platform exactly as spelled.
            return !platform || ref.platforms.empty() || Contains(ref.platforms, *platform);
        }

        bool FeaturesFit(const PackageRef& ref, const Config& config)
        {
            // An empty set on either side admits the ref; otherwise one shared feature is enough,
            // e.g. config {"x","y"} admits a ref listing {"y"} but not one listing {"z"}.
            return config.features.empty() || ref.features.empty() || AnyIn(ref.features, config.features);
        }

        // Only the first entry named like the tag counts.
        bool TagFits(const PackageRef& ref, const std::optional<std::string>& tag, const Config& config)
        {
            // Tag filtering applies only when a tag is asked for and the ref declares tags at all.
            if (!tag || ref.tags.empty())
            {
                return true;
            }
            const auto entry = std::find_if(ref.tags.begin(), ref.tags.end(),
                                            [&](const PackageRefTag& candidate) { return candidate.name == *tag; });
            if (entry == ref.tags.end())
            {
                // The ref declares tags, but none has this name, so it is excluded.
                return false;
            }
            // Release groups follow the feature rule: empty on either side passes, else one group
            // in common is enough.
            return config.releaseGroups.empty() || entry->releaseGroups.empty() ||
                   AnyIn(entry->releaseGroups, config.releaseGroups);
        }

        // The reason that excludes the ref, or null when it passes every filter.
        const char* ExclusionReason(const PackageRef& ref, const std::optional<std::string>& platform,
                                    const Config& config, const std::optional<std::string>& tag)
        {
            // The checks run in this order, so a ref that fails several of them is logged with the
            // platform reason first.
            if (!PlatformFits(ref, platform))
            {
                return "incompatible platform";
            }
            if (!FeaturesFit(ref, config))
            {
                return "no matching features";
            }
            if (!TagFits(ref, tag, config))
            {
                return "different tag";
            }
            return nullptr;
        }
    } // namespace

    std::vector<PackageRef> SelectPackageRefs(const std::string& documentName, const std::vector<PackageRef>& refs,
                                              const std::optional<std::string>& platform, const Config& config,
                                              const std::optional<std::string>& tag)
    {
        std::map<std::string, const PackageRef*> best;
        std::map<std::string, const PackageRef*> duplicates;
        for (const auto& ref : refs)
        {
            if (const char* reason = ExclusionReason(ref, platform, config, tag))
            {
                TARVLIB_LOG(LogLevel::Debug) << "Excluding package-ref " << ref.src << " (" << reason << ")";
                continue;
            }
            // try_emplace inserts only for a line id not yet seen; either way `entry` points at
            // the map slot for this line id.
            const auto [entry, inserted] = best.try_emplace(ref.lineId, &ref);
            if (inserted)
            {
                continue;
            }
            // The stored ref is replaced only when its version compares lower, so on equal
            // versions the ref that came first in `refs` stays.
            if (tarvlib::string::VersionComparison(entry->second->version, ref.version) < 0)
            {
                entry->second = &ref;
            }
            // This is overwritten on every later duplicate, so after the loop it holds the final
            // winner for the line id.
            duplicates[ref.lineId] = entry->second;
        }

        for (const auto& [lineId, chosen] : duplicates)
        {
            TARVLIB_LOG(LogLevel::Warning) << "While searching for packages in " << (tag ? "supplement" : "suite") << " "
                                           << documentName << (tag ? " tag='" + *tag + "'" : std::string())
                                           << ": found multiple packages " << chosen->name << " (line-id "
                                           << chosen->lineId << ")" << ": chose highest version " << chosen->version;
        }

        // Only a supplement (tag given) treats an empty selection as an error; a suite may end up
        // with no packages.
        if (tag && best.empty())
        {
            throw std::runtime_error("Sync error: while searching for packages in supplement " + documentName +
                                     " for tag " + *tag + ": no matching packages were found");
        }

        std::vector<PackageRef> chosen;
        chosen.reserve(best.size());
        // The map iterates in line-id order, so the output does not keep the input order of
        // `refs`.
        for (const auto& [lineId, ref] : best)
        {
            chosen.push_back(*ref);
        }
        return chosen;
    }
} // namespace tarvlib::vesk3

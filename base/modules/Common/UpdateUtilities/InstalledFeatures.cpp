/*
 * Keeps the installed feature names in a JSON file at the path manager's features path, and
 * compares feature lists. Reading checks that the file exists, parses it and converts the result
 * to strings. Writing dumps compact JSON and replaces the file atomically through the temp path
 * with fixed owner, group and mode. featureSetsDiffer works on in-memory lists only.
 */
#include "Common/UpdateUtilities/InstalledFeatures.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/AtomicFile.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/UserGroup/TarvexUsers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace UpdateUtilities
{
    namespace
    {
        std::string featuresPath()
        {
            return Common::ApplicationConfiguration::applicationPathManager().getFeaturesJsonPath();
        }
    } // namespace

    bool installedFeaturesFileExists()
    {
        return Common::FileSystem::fileSystem()->exists(featuresPath());
    }

    std::vector<std::string> readInstalledFeaturesJsonFile()
    {
        // A missing file yields an empty list rather than an exception.
        if (!installedFeaturesFileExists())
        {
            return {};
        }
        // The conversion throws a type error for anything but an array of strings.
        return nlohmann::json::parse(Common::FileSystem::fileSystem()->readFile(featuresPath()), nullptr, true, false)
            .get<std::vector<std::string>>();
    }

    void writeInstalledFeaturesJsonFile(const std::vector<std::string>& features)
    {
        // The strict handler makes the dump throw on a name that is not valid UTF-8 instead of
        // replacing its bytes.
        const std::string text = nlohmann::json(features).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        Common::FileSystem::createAtomicFileWithPermissions(
            Common::FileSystem::FileContent(text),
            featuresPath(),
            Common::ApplicationConfiguration::applicationPathManager().getTempPath(),
            tarvex::updateSchedulerUser,
            tarvex::group,
            0640);
    }

    bool featureSetsDiffer(
        const std::vector<std::string>& productFeatures,
        const std::vector<std::string>& installedFeatures,
        const std::vector<std::string>& requestedFeatures)
    {
        // Take product [x, y] and installed [x]. Requested [x, z] leaves newlyRequested as {z},
        // which the product lacks, so the result is false. Requested [y] gives true.
        const std::set<std::string> installed(installedFeatures.begin(), installedFeatures.end());
        std::set<std::string> newlyRequested;
        for (const auto& feature : requestedFeatures)
        {
            if (installed.count(feature) == 0)
            {
                newlyRequested.insert(feature);
            }
        }
        return std::any_of(productFeatures.begin(), productFeatures.end(), [&](const std::string& feature) {
            return newlyRequested.count(feature) != 0;
        });
    }
} // namespace UpdateUtilities

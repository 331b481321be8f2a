/*
 * Reads operator overrides from the local override settings file and applies the suite and
 * release-group ones to the policy settings. Each call goes back to the file, so an edit takes
 * effect at the next read.
 */
#include "ZylDownloader/zyldownloaderdata/OverrideSettings.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/UtilityImpl/IniFileValue.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"

namespace ZylDownloader::zyldownloaderdata
{
    std::string OverrideSettings::readValue(const std::string& key)
    {
        const std::string path =
            Common::ApplicationConfiguration::applicationPathManager().getZylDownloaderOverrideSettingsFilePath();
        // A missing file is not an error; it yields "", which getValue treats as no override.
        if (!Common::FileSystem::fileSystem()->isFile(path))
        {
            return "";
        }
        return Common::StringUtils::extractValueFromIniFile(path, key);
    }

    std::vector<std::string> OverrideSettings::getValue(const std::string& key)
    {
        const std::string value = readValue(key);
        if (value.empty())
        {
            return {};
        }
        // Only the log text depends on the key: any key other than "SUITES", "URLS" and "CDN_URL"
        // included, is logged as a release-group override.
        if (key == "SUITES")
        {
            LOGWARN(getZylDownloaderDataLogger(), "Overriding suiteNames in policy with:" << value);
        }
        else
        {
            LOGWARN(getZylDownloaderDataLogger(), "Overriding release_groups in policy with: " << value);
        }
        // Example: "a,b, c" gives "a", "b" and " c", keeping the leading space.
        return Common::StringUtils::splitString(value, ",");
    }

    void OverrideSettings::applyOverrideSettings(Common::Policy::UpdateSettings& settings)
    {
        // An override replaces the policy's list as a whole rather than merging with it; an empty
        // result leaves the policy value in place.
        if (const auto suites = getValue("SUITES"); !suites.empty())
        {
            settings.suiteNames = { suites.begin(), suites.end() };
        }
        if (const auto groups = getValue("GROUPS"); !groups.empty())
        {
            settings.releaseGroups = { groups.begin(), groups.end() };
        }
    }
} // namespace ZylDownloader::zyldownloaderdata

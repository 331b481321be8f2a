#pragma once

#include "Common/Policy/UpdateSettings.h"

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // The local override settings file (path manager's), a key=value file that lets an
    // operator replace without a new policy: "URLS" (update-service URLs), "CDN_URL",
    // "SUITES" and "GROUPS", each a comma-separated list (pieces not trimmed). An absent
    // file, key or empty value means no override. The file is read anew at every call.
    class OverrideSettings
    {
    public:
        // The raw value, "" when there is none.
        static std::string readValue(const std::string& key);
        // The value split at ","; empty when there is no override.
        static std::vector<std::string> getValue(const std::string& key);
        // Replaces the settings' suite names and release groups by the file's, when given.
        static void applyOverrideSettings(Common::Policy::UpdateSettings& settings);
    };
} // namespace ZylDownloader::zyldownloaderdata

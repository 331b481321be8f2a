#pragma once

#include "tarvlib/vesk3/PlatformDef.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tarvlib::vesk3
{
    // What a repository synchronisation follows, and the results recorded for it.
    struct Config
    {
        std::string fixedVersionToken;
        std::set<std::string> suites; // suite file names in the repository's "suite" directory
        std::set<std::string> releaseGroups;
        std::string error;
        std::string reason;
        std::string code;
        std::optional<std::string> platform;
        std::optional<PlatformDetails> platformDetails;
        std::set<std::string> features;
        std::map<std::string, std::string> packageThumbprints; // package name -> thumbprint

        bool operator==(const Config&) const = default;
    };
} // namespace tarvlib::vesk3

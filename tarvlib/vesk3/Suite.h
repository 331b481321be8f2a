#pragma once

#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/PlatformDef.h"

#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // One build of a product, read from a suite file.
    struct Suite
    {
        std::string filename; // file name in the repository's "suite" directory, set by the loader's caller
        std::string name;
        std::string version;
        std::string nonce;
        std::string marketingVersion;
        std::vector<PlatformDef> platformDefs;
        std::vector<PackageRef> packageRefs;

        bool operator==(const Suite&) const = default;
    };
} // namespace tarvlib::vesk3

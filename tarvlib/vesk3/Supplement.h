#pragma once

#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/PlatformDef.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // A document refreshed on its own schedule, reached through a suite's supplement refs.
    struct Supplement
    {
        std::string name;
        std::chrono::system_clock::time_point timestamp; // whole seconds
        std::vector<PlatformDef> platformDefs;
        std::vector<PackageRef> packageRefs;
        std::string decodePath = "."; // decode path of the supplement ref that reached it

        bool operator==(const Supplement&) const = default;
    };
} // namespace tarvlib::vesk3

#pragma once

#include <cstdint>

namespace tarvlib::vesk3
{
    // Statistics of the last repository walk made with a Session: reset when a walk starts and
    // updated as it proceeds, so after a failed walk they show how far it got.
    struct WalkProgress
    {
        // 0 while suites are walked, 1 while supplements are walked, 2 while packages are
        // visited (and after the walk, and for a config without suites).
        std::int32_t phase = 0;
        std::uint64_t suitesTotal = 0;
        std::uint64_t suitesDone = 0;
        std::uint64_t supplementsTotal = 0;
        std::uint64_t supplementsDone = 0;
        std::uint64_t packagesTotal = 0;
        std::uint64_t packagesDone = 0;
        std::uint64_t bytesTotal = 0; // sum of the sizes of the included package refs
        std::uint64_t bytesDone = 0;  // sum of the sizes of the visited package refs

        bool operator==(const WalkProgress&) const = default;
    };
} // namespace tarvlib::vesk3

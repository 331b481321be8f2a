#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    struct PackageRefTag
    {
        std::string name;
        std::vector<std::string> releaseGroups;

        bool operator==(const PackageRefTag&) const = default;
    };

    // A supplement that a package ref brings in; its stored file is "vesk3." + src + ".dat".
    struct SupplementRef
    {
        std::string src;
        std::string tag;
        std::string decodePath; // empty when the document gives none (no "." default here)
        std::string suite;      // file name of the owning suite, filled by the walk

        bool operator==(const SupplementRef&) const = default;
    };

    // One package that a suite or supplement may use.
    struct PackageRef
    {
        std::string src; // file name in the repository's "package" directory
        std::uint64_t size = 0;
        std::string sha256;
        std::string nonce;
        std::string name;
        std::string version;
        std::string lineId;
        std::string compatCode;
        std::string description;
        std::string decodePath = "."; // "." means not decoded; "@..." names a symbolic path
        bool includeRoot = false;
        std::vector<std::string> symbolicPaths;
        std::vector<std::string> features;
        std::vector<std::string> platforms;
        std::vector<PackageRefTag> tags;
        std::vector<SupplementRef> supplementRefs;
        bool decode = false;
        std::string origin; // "suite/<file>" or "supplement/<file>", filled by the walk
        std::string suite;  // file name of the owning suite, filled by the walk

        // Whether the mask admits this ref: one of bits 1 (decode set) and 2 (decode clear)
        // must admit `decode`, and one of bits 4 ("suite/" origin) and 8 ("supplement/"
        // origin) its origin. A ref of any other origin never matches.
        bool MatchesMask(int mask) const;

        bool operator==(const PackageRef&) const = default;
    };
} // namespace tarvlib::vesk3

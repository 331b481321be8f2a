#pragma once

#include "Common/XmlUtilities/AttributesMap.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZylDownloader
{
    // Checks, before a saved repository config is reused, that the local repository cache
    // still holds what that config needs: the base product's suite file and, for the config's
    // release groups, the supplement files the suite refers to. Reads only the cache and opens
    // its signed files without verifying them. Made on the stack for each use.
    class VESK3CacheUtils
    {
    public:
        // (src, tag) of one supplement-ref element of a suite.
        using SupplementRef = std::pair<std::string, std::string>;

        // True when the cache fits the suites and release groups; otherwise clears the whole
        // cache and returns false. The base suite is the last name (in order) that contains
        // "Wendra-Base". File-system and format errors while reading leave the cache as it is
        // and propagate, as does a suite or supplement name that would lead out of the cache.
        bool checkCache(const std::set<std::string>& suites, const std::set<std::string>& releaseGroups);

        // Whether one cached suite file exists and every supplement it draws on for the
        // platform is cached with a matching tag (and, where the tag lists release groups, one
        // of the given groups). Changes nothing.
        bool isCacheUpToDate(const std::string& suitePath, const std::set<std::string>& releaseGroups);

        // Removes the repository config file (a missing one is no error), the repository cache
        // directory and the distribution directory; a file-system failure is logged and ends
        // the clearing.
        void clearEntireCache();

        // The supplement refs of the suite's package refs for this platform, in document order,
        // duplicates kept.
        std::vector<SupplementRef> getSuiteSupplementRefs(const std::string& suitePath);

        // The XML payload of a signed repository file; an empty map when it does not parse.
        Common::XmlUtilities::AttributesMap getXMLFromDatFile(const std::string& path);
    };
} // namespace ZylDownloader

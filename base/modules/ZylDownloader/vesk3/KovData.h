#pragma once

#include <set>
#include <string>

namespace ZylDownloader::VESK3
{
    // The suites and release groups the Kov service selected, or its refusal.
    struct KovData
    {
        std::set<std::string> suites;
        std::set<std::string> releaseGroups;
        std::string reason;
        std::string error;
        std::string code; // non-empty: the service refused the request
    };

    // Outcome of one Kov request.
    struct KovResponse
    {
        KovData data; // meaningful only when success is set
        // HTTP 200, the signed-answer checks passed, the body parsed and carries no code.
        bool success = false;
        // The failure is definitive (reported as a download failure) rather than a connection
        // problem.
        bool error = false;
        std::string errorDescription;
    };
} // namespace ZylDownloader::VESK3

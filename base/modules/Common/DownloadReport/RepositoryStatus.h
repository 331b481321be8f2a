#pragma once

#include <cstdint>
#include <string>

namespace Common::DownloadReport
{
    // Outcome of an update run. The values are the downloader's exit codes; the texts are what
    // the report file carries.
    enum RepositoryStatus : std::int32_t
    {
        SUCCESS = 0,
        INSTALLFAILED = 103,
        DOWNLOADFAILED = 107,
        // Understood by readers of the report; the downloader never sets it.
        RESTARTNEEDED = 109,
        PACKAGESOURCEMISSING = 111,
        CONNECTIONERROR = 112,
        UNINSTALLFAILED = 120,
        // A new report: the run ended before any outcome was known.
        UNSPECIFIED = 121,
    };

    // "SUCCESS", "INSTALLFAILED", ...; every value without a text of its own gives "UNSPECIFIED".
    std::string repositoryStatusToString(RepositoryStatus status);
    // The exact, case-sensitive inverse; any other text (also "UNSPECIFIED") gives UNSPECIFIED.
    RepositoryStatus repositoryStatusFromString(const std::string& text);
} // namespace Common::DownloadReport

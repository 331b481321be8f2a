/*
 * Maps repository statuses to and from the texts of the report file by scanning one shared table
 * in each direction.
 */
#include "Common/DownloadReport/RepositoryStatus.h"

#include <array>
#include <utility>

namespace Common::DownloadReport
{
    namespace
    {
        // UNSPECIFIED has no pair: both functions fall back to it, so the text "UNSPECIFIED" and
        // any unlisted status meet there. Each listed value makes the round trip, e.g. 107 to
        // "DOWNLOADFAILED" and back.
        constexpr std::array<std::pair<RepositoryStatus, const char*>, 7> statusTexts{ {
            { SUCCESS, "SUCCESS" },
            { INSTALLFAILED, "INSTALLFAILED" },
            { DOWNLOADFAILED, "DOWNLOADFAILED" },
            { RESTARTNEEDED, "RESTARTNEEDED" },
            { PACKAGESOURCEMISSING, "PACKAGESOURCEMISSING" },
            { CONNECTIONERROR, "CONNECTIONERROR" },
            { UNINSTALLFAILED, "UNINSTALLFAILED" },
        } };
    } // namespace

    std::string repositoryStatusToString(RepositoryStatus status)
    {
        for (const auto& [value, text] : statusTexts)
        {
            if (value == status)
            {
                return text;
            }
        }
        return "UNSPECIFIED";
    }

    RepositoryStatus repositoryStatusFromString(const std::string& text)
    {
        for (const auto& [value, name] : statusTexts)
        {
            if (text == name)
            {
                return value;
            }
        }
        return UNSPECIFIED;
    }
} // namespace Common::DownloadReport

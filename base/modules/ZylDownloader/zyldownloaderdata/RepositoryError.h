#pragma once

#include "Common/DownloadReport/RepositoryStatus.h"

#include <string>

namespace ZylDownloader::zyldownloaderdata
{
    // A failure of the repository or of one product, as the download report shows it. An
    // empty Description means no error.
    struct RepositoryError
    {
        std::string Description;
        // Extra text from a library (the sync library's error), empty when there is none.
        std::string LibError;
        Common::DownloadReport::RepositoryStatus status = Common::DownloadReport::SUCCESS;

        bool operator==(const RepositoryError&) const = default;
    };
} // namespace ZylDownloader::zyldownloaderdata

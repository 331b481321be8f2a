#pragma once

#include <log4cplus/logger.h>

namespace ZylDownloader
{
    // The logger "ZylDownloaderVESK3" of the update-service client, the repository and the
    // repository cache checks; made on first use and kept until the process ends.
    log4cplus::Logger& getZylDownloaderVesk3Logger();
} // namespace ZylDownloader

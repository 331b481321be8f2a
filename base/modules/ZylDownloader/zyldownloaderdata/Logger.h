#pragma once

#include "Common/Logging/LoggingMacros.h"

namespace ZylDownloader::zyldownloaderdata
{
    // The "zyldownloaderdata" logger: data classes, candidates, proxies, report builder.
    const log4cplus::Logger& getZylDownloaderDataLogger();
} // namespace ZylDownloader::zyldownloaderdata

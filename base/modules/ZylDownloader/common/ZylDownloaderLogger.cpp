/*
 * Hands out one shared logger, created by the logging support on first call.
 */
#include "ZylDownloader/common/ZylDownloaderLogger.h"

namespace ZylDownloader
{
    const log4cplus::Logger& getZylDownloaderLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getInstance("zyldownloader");
        return logger;
    }
} // namespace ZylDownloader

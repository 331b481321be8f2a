/*
 * Hands out the module's single logger, built by the function-local static on first call and
 * reused after.
 */
#include "ZylDownloader/zyldownloaderdata/Logger.h"

namespace ZylDownloader::zyldownloaderdata
{
    const log4cplus::Logger& getZylDownloaderDataLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getInstance("zyldownloaderdata");
        return logger;
    }
} // namespace ZylDownloader::zyldownloaderdata

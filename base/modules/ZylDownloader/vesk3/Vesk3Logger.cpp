/*
 * Returns the "ZylDownloaderVESK3" log4cplus logger, looked up once on the first call and reused
 * after that.
 */
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/Logging/Logger.h"

namespace ZylDownloader
{
    log4cplus::Logger& getZylDownloaderVesk3Logger()
    {
        static log4cplus::Logger logger = Common::Logging::getInstance("ZylDownloaderVESK3");
        return logger;
    }
} // namespace ZylDownloader

#pragma once

#include "Common/Logging/LoggingMacros.h"

namespace ZylDownloader
{
    // The "zyldownloader" logger: the update run, the install pass, the uninstaller and the
    // product service control.
    const log4cplus::Logger& getZylDownloaderLogger();
} // namespace ZylDownloader

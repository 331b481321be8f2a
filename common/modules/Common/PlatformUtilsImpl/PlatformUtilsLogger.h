#pragma once

#include <log4cplus/logger.h>

namespace Common::PlatformUtilsImpl
{
    // The logger "PlatformUtilsImpl", shared by every operation of the platform object.
    const log4cplus::Logger& getPlatformUtilsLogger();
} // namespace Common::PlatformUtilsImpl

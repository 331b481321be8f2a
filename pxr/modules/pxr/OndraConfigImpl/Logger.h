#pragma once

#include <log4cplus/logger.h>

namespace pxr::OndraConfigImpl
{
    // The one logger of the installer's configuration files, "OndraConfigImpl", obtained on
    // first use and kept for the life of the process.
    const log4cplus::Logger& getOndraConfigImplLogger();
} // namespace pxr::OndraConfigImpl

#pragma once

#include "Common/Logging/LoggingMacros.h"

namespace UpdateUtilities
{
    // The "UpdateUtilities" logger, a shared copy of one function-local static.
    log4cplus::Logger getUpdateUtilitiesLogger();
} // namespace UpdateUtilities

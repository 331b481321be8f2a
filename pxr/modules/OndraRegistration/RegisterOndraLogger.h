#pragma once

#include <log4cplus/logger.h>

namespace OndraRegistration
{
    // The logger "register_ondra" of the registration steps and the registration driver,
    // obtained once and kept for the whole process.
    const log4cplus::Logger& getRegisterOndraLogger();
} // namespace OndraRegistration

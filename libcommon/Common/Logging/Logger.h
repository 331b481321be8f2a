#pragma once

#include <log4cplus/logger.h>

#include <string>

namespace Common::Logging
{
    // One above DEBUG: exception details and the captured output of child processes.
    constexpr log4cplus::LogLevel SUPPORT_LOG_LEVEL = 10001;

    // The named log4cplus logger. Safe to call before any set-up: the product's levels are
    // registered on first use. Loggers are shared handles; callers keep them in
    // function-local statics.
    log4cplus::Logger getLogger(const std::string& name);
    // The same logger; both names are in use.
    log4cplus::Logger getInstance(const std::string& name);
} // namespace Common::Logging

#pragma once

#include "Common/Logging/Logger.h"

#include <sstream>

// Log statements: the text is built only when the level is enabled, and the record carries
// the source path (relative to the tree root), the line and the function.
#define TARVEX_LOG(logger, level, text)                                                     \
    do                                                                                      \
    {                                                                                       \
        const log4cplus::Logger& tarvexLogger_ = (logger);                                  \
        if (tarvexLogger_.isEnabledFor(level))                                              \
        {                                                                                   \
            std::ostringstream tarvexLogText_;                                              \
            tarvexLogText_ << text;                                                         \
            tarvexLogger_.forcedLog((level), tarvexLogText_.str(), __FILE__, __LINE__, __func__); \
        }                                                                                   \
    } while (false)

#define LOGDEBUG(logger, text) TARVEX_LOG(logger, log4cplus::DEBUG_LOG_LEVEL, text)
#define LOGSUPPORT(logger, text) TARVEX_LOG(logger, Common::Logging::SUPPORT_LOG_LEVEL, text)
#define LOGINFO(logger, text) TARVEX_LOG(logger, log4cplus::INFO_LOG_LEVEL, text)
#define LOGWARN(logger, text) TARVEX_LOG(logger, log4cplus::WARN_LOG_LEVEL, text)
#define LOGERROR(logger, text) TARVEX_LOG(logger, log4cplus::ERROR_LOG_LEVEL, text)

#pragma once

#include "Common/Logging/Logger.h"

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <sstream>

// The one logger of the policy reader and the extraction of update settings ("Policy").
log4cplus::Logger& getPolicyLogger();

// Logs through the "Policy" logger as the named function: the text is built only when the
// level is enabled. Shared helpers pass the operation they work for, so that every record
// names the operation the caller asked for.
#define POLICY_LOG_AS(function, level, text)                                                     \
    do                                                                                           \
    {                                                                                            \
        const log4cplus::Logger& policyLogger_ = getPolicyLogger();                              \
        if (policyLogger_.isEnabledFor(level))                                                   \
        {                                                                                        \
            std::ostringstream policyLogText_;                                                   \
            policyLogText_ << text;                                                              \
            policyLogger_.forcedLog((level), policyLogText_.str(), __FILE__, __LINE__, (function)); \
        }                                                                                        \
    } while (false)

#define POLICY_LOG(level, text) POLICY_LOG_AS(__func__, level, text)
#define POLICY_TRACE(text) POLICY_LOG(log4cplus::TRACE_LOG_LEVEL, text)
#define POLICY_DEBUG(text) POLICY_LOG(log4cplus::DEBUG_LOG_LEVEL, text)
#define POLICY_SUPPORT(text) POLICY_LOG(Common::Logging::SUPPORT_LOG_LEVEL, text)
#define POLICY_INFO(text) POLICY_LOG(log4cplus::INFO_LOG_LEVEL, text)
#define POLICY_WARN(text) POLICY_LOG(log4cplus::WARN_LOG_LEVEL, text)
#define POLICY_ERROR(text) POLICY_LOG(log4cplus::ERROR_LOG_LEVEL, text)

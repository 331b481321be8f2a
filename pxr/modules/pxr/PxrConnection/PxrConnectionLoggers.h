#pragma once

#include <log4cplus/logger.h>

namespace pxr::PxrConnection
{
    // "PxrConnection": the connection's own records.
    log4cplus::Logger& getPxrConnectionLogger();
    // "ENVELOPE": one record per exchange, with DEBUG copies of headers and replies.
    log4cplus::Logger& getEnvelopeLogger();
} // namespace pxr::PxrConnection

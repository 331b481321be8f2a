#include "Common/Policy/PolicyLogger.h"

log4cplus::Logger& getPolicyLogger()
{
    static log4cplus::Logger logger = Common::Logging::getLogger("Policy");
    return logger;
}

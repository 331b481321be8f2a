// When software was last installed or updated on the host.
#include "Common/Logging/LoggingMacros.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/PlatformUtilsImpl/PlatformUtilsLogger.h"

#include <boost/locale/encoding.hpp>

#include <algorithm>
#include <iostream>

namespace Common::PlatformUtilsImpl
{
    std::optional<std::int64_t> PlatformUtils::getOsLastUpdated()
    {
        auto result = packageLogLocator.getLastUpdateTime(notifyPipe);
        if (result.isOk())
        {
            loggedOsUpdateErrors.clear();
            return std::move(result).value();
        }
        const auto error = result.error();
        std::cout << "Err: " << error << std::endl;
        // Each failure is logged once until the next success; a caller asking often would
        // otherwise fill the log with the same line.
        if (std::find(loggedOsUpdateErrors.begin(), loggedOsUpdateErrors.end(), error) == loggedOsUpdateErrors.end())
        {
            LOGWARN(getPlatformUtilsLogger(), "Error getting last OS update: " << error);
            loggedOsUpdateErrors.push_back(error);
        }
        return std::nullopt;
    }

    std::optional<std::string> PlatformUtils::convertToUtf8(const std::string& text)
    {
        for (const char* charset : { "UTF-8", "EUC-JP", "Shift-JIS", "SJIS" })
        {
            try
            {
                return boost::locale::conv::to_utf<char>(text, charset, boost::locale::conv::stop);
            }
            catch (const boost::locale::conv::conversion_error&)
            {
            }
            catch (const boost::locale::conv::invalid_charset_error&)
            {
            }
        }
        return std::nullopt;
    }
} // namespace Common::PlatformUtilsImpl

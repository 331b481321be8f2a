/*
 * Converts between time points and the HTTP date form through std::tm. Both directions use the
 * classic locale, so day and month names stay in English whatever the global locale is.
 */
#include "tarvlib/http/HttpDate.h"

#include "tarvlib/base/TimeConvert.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace tarvlib::http
{
    std::string IfModifiedSinceLine(std::chrono::system_clock::time_point time)
    {
        const std::tm utc = tarvlib::time::TimeConvert::ToStdTm(time);
        // Adding 1900 as a long keeps a very large tm_year from overflowing int before the range
        // check.
        const long year = static_cast<long>(utc.tm_year) + 1900;
        if (year < 0 || year > 9999)
        {
            throw std::out_of_range("tm_year out of range");
        }
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << std::put_time(&utc, "If-Modified-Since: %a, %d %b %Y %H:%M:%S %Z");
        return line.str();
    }

    std::chrono::system_clock::time_point ParseHttpDate(const std::string& value)
    {
        std::tm parsed{};
        std::istringstream text(value);
        text.imbue(std::locale::classic());
        // Reading stops after the seconds, so a trailing " GMT" is left unread and never checked.
        text >> std::get_time(&parsed, "%a, %d %b %Y %H:%M:%S");
        if (text.fail() || text.bad())
        {
            throw std::runtime_error("Invalid timestamp: " + value);
        }
        try
        {
            return tarvlib::time::TimeConvert::ToTimePoint(parsed);
        }
        catch (const std::overflow_error&)
        {
            throw std::runtime_error("Invalid timestamp: " + value); // a year the clock cannot hold
        }
    }
} // namespace tarvlib::http

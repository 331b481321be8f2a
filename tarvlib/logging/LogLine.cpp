/*
 * Renders a log entry as one text line: a time text, then a fixed-width prefix with milliseconds,
 * pid, thread and level tag, then the message with trailing white space trimmed and control bytes
 * made visible. The time is formatted under the C locale, so the process locale does not change
 * it. Each thread keeps its last time text, so lines within one second reuse it.
 */
#include "tarvlib/logging/LogLine.h"

#include "tarvlib/base/IsSpace.h"
#include "tarvlib/base/Trim.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <stdexcept>
#include <vector>

namespace tarvlib::logging
{
    namespace
    {
        // strftime by the rules of the POSIX locale, whatever the process locale is.
        locale_t ClassicLocale()
        {
            // Made once, on first use, and kept for the life of the process.
            static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
            return classic;
        }

        bool SameTime(const std::tm& a, const std::tm& b)
        {
            // A difference in any of these fields makes the time text be formatted again.
            return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
                   a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_wday == b.tm_wday &&
                   a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff;
        }

        void FormatTime(std::string& text, const char* pattern, const std::tm& time)
        {
            // The usual time fits the stack buffer.
            char usual[64];
            std::size_t length = strftime_l(usual, sizeof usual, pattern, &time, ClassicLocale());
            // strftime_l returns 0 when the text does not fit, and also for a pattern whose result
            // is empty.
            if (length > 0)
            {
                text.append(usual, length);
                return;
            }
            std::vector<char> buffer(sizeof usual);
            // The buffer grows from 64 to 256, 1024 and 4096 bytes and stops there; if the length
            // is still 0, nothing is appended.
            while (length == 0 && buffer.size() < 4096)
            {
                buffer.resize(buffer.size() * 4);
                length = strftime_l(buffer.data(), buffer.size(), pattern, &time, ClassicLocale());
            }
            text.append(buffer.data(), length);
        }

        void AppendTime(std::string& line, const char* pattern, const std::tm& time)
        {
            if (pattern == nullptr || *pattern == '\0')
            {
                return;
            }
            // Lines come many to a second (one per received piece of a download): the time text
            // is made once per second and pattern on each thread.
            struct LastTime
            {
                std::string pattern;
                std::tm time{};
                std::string text;
                bool valid = false;
            };
            thread_local LastTime last;
            if (!last.valid || !SameTime(last.time, time) || last.pattern != pattern)
            {
                // The cache is marked invalid before formatting, so an exception from FormatTime
                // leaves it invalid rather than half updated.
                last.valid = false;
                last.text.clear();
                FormatTime(last.text, pattern, time);
                last.pattern = pattern;
                last.time = time;
                last.valid = true;
            }
            line += last.text;
        }

        void AppendPrefix(std::string& line, const LogEntry& entry)
        {
            char prefix[96];
            // Example: milliseconds 7 and Warning give ".007Z [", then pid 42 right-aligned in 6
            // columns, ":", thread 9 right-aligned in 16 columns, and "] W ".
            const int length = std::snprintf(prefix, sizeof prefix, ".%03lldZ [%6d:%16llu] %c ",
                static_cast<long long>(entry.milliseconds), entry.pid,
                static_cast<unsigned long long>(entry.thread), LevelTag(entry.level));
            line.append(prefix, static_cast<std::size_t>(length));
        }

        void AppendEscapedMessage(std::string& line, const std::string& message)
        {
            // Only bytes before the trimmed end are copied, so trailing spaces, TABs and line
            // breaks never reach the line.
            const std::size_t end = tarvlib::string::TrimEnd(message, tarvlib::string::IsSpace).size();
            line.reserve(line.size() + end + 20);
            static constexpr char hex[] = "0123456789abcdef";
            for (std::size_t i = 0; i < end; ++i)
            {
                const auto byte = static_cast<unsigned char>(message[i]);
                if (byte == '\r')
                {
                    continue;
                }
                if (byte == '\n')
                {
                    // A TAB after each line break marks the continuation lines of one entry.
                    // Example: a, CR, LF, b, byte 1, space, LF becomes a, LF, TAB, b and the four
                    // characters \x01.
                    line += "\n\t";
                }
                else if (byte == '\t' || byte >= 0x20)
                {
                    line += static_cast<char>(byte);
                }
                else
                {
                    line += "\\x";
                    line += hex[byte >> 4];
                    line += hex[byte & 0x0f];
                }
            }
        }
    } // namespace

    std::string FormatLine(const char* timePattern, const LogEntry& entry, const std::string& message)
    {
        const long year = static_cast<long>(entry.time.tm_year) + 1900;
        // Checked before any text is built: tm_year 8100 means year 10000, which throws.
        if (year < 0 || year > 9999)
        {
            throw std::out_of_range("tm_year out of range");
        }
        std::string line;
        AppendTime(line, timePattern, entry.time);
        AppendPrefix(line, entry);
        AppendEscapedMessage(line, message);
        line += '\n';
        return line;
    }
} // namespace tarvlib::logging

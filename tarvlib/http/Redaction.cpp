/*
 * Copies request header text one line at a time, each line with its newline. For Authorization and
 * Proxy-Authorization lines it keeps only the name, the colon and the line ending.
 */
#include "tarvlib/http/Redaction.h"

#include <strings.h>

namespace tarvlib::http
{
    namespace
    {
        bool IsAuthorizationName(const std::string& name)
        {
            return strcasecmp(name.c_str(), "Authorization") == 0 || strcasecmp(name.c_str(), "Proxy-Authorization") == 0;
        }
    } // namespace

    std::string RedactAuthorizationHeaders(const std::string& headers)
    {
        std::string result;
        result.reserve(headers.size());
        std::size_t start = 0;
        while (start < headers.size())
        {
            std::size_t end = headers.find('\n', start);
            // end points just past the newline, or to the end of the text for a last line without
            // one, so each piece keeps its own ending.
            end = end == std::string::npos ? headers.size() : end + 1;
            const std::string line = headers.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && IsAuthorizationName(line.substr(0, colon)))
            {
                std::size_t lineEnd = line.size();
                // Walking back over \r and \n, never past the colon, finds where the value stops;
                // "Authorization: Bearer x\r\n" becomes "Authorization:\r\n".
                while (lineEnd > colon + 1 && (line[lineEnd - 1] == '\n' || line[lineEnd - 1] == '\r'))
                {
                    --lineEnd;
                }
                result += line.substr(0, colon + 1);
                result += line.substr(lineEnd);
            }
            else
            {
                result += line;
            }
            start = end;
        }
        return result;
    }
} // namespace tarvlib::http

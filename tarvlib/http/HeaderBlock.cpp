/*
 * Scans a response header block line by line and returns the value of the first line whose name
 * matches without regard to letter case and is followed by a colon and one white-space character.
 * Further leading white space and a trailing carriage return are removed from the value, and no
 * match gives an empty optional.
 */
#include "tarvlib/http/HeaderBlock.h"

#include "tarvlib/base/IsSpace.h"
#include "tarvlib/base/Trim.h"

#include <algorithm>
#include <string_view>
#include <strings.h>

namespace tarvlib::http
{
    namespace
    {
        bool NameMatches(std::string_view line, const std::string& name)
        {
            // The size test keeps strncasecmp and the two index reads inside the line, since it
            // requires at least one character after the colon and the white space.
            return line.size() > name.size() + 2 && strncasecmp(line.data(), name.data(), name.size()) == 0 &&
                line[name.size()] == ':' && tarvlib::string::IsSpace(line[name.size() + 1]);
        }

        std::string ValueOf(std::string_view line, std::size_t nameLength)
        {
            // Skipping nameLength + 2 passes the colon and its one white-space character, and
            // TrimStart then drops any more, so "ETag:  abc\r" yields "abc".
            std::string_view value = tarvlib::string::TrimStart(line.substr(nameLength + 2), tarvlib::string::IsSpace);
            if (!value.empty() && value.back() == '\r')
            {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
    } // namespace

    std::optional<std::string> FindHeaderValue(const std::string& headerBlock, const std::string& name)
    {
        const std::string_view block(headerBlock);
        std::size_t start = 0;
        while (start < block.size())
        {
            // find gives npos on a last line without a newline; min turns that into the end of the
            // block.
            const std::size_t end = std::min(block.find('\n', start), block.size());
            const std::string_view line = block.substr(start, end - start);
            if (NameMatches(line, name))
            {
                return ValueOf(line, name.size());
            }
            start = end + 1;
        }
        return std::nullopt;
    }
} // namespace tarvlib::http

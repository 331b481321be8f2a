/*
 * Validates one identifier in two steps, a character scan and then a check against the two
 * dot-only names, so ".." passes the scan and reaches the second throw.
 */
#include "ZylDownloader/vesk3/EndpointIdentifier.h"

#include <algorithm>
#include <stdexcept>

namespace ZylDownloader
{
    namespace
    {
        bool isIdentifierCharacter(char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                   c == '-';
        }
    } // namespace

    void checkEndpointIdentifier(const std::string& what, const std::string& value)
    {
        if (!std::all_of(value.begin(), value.end(), isIdentifierCharacter))
        {
            throw std::invalid_argument(what + " holds characters other than letters, digits, '.', '_' and '-'");
        }
        // An empty value passes both checks, since all_of over no characters is true.
        if (value == "." || value == "..")
        {
            throw std::invalid_argument(what + " must not be \".\" or \"..\"");
        }
    }
} // namespace ZylDownloader

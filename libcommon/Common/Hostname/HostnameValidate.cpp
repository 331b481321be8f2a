/*
 * Checks a host name by first bounding its whole length and then splitting it at every dot and
 * testing each piece as a label. The first broken rule throws, and later labels are not looked at.
 */
#include "Common/Hostname/HostnameValidate.h"

#include <stdexcept>

namespace tarvlib::hostname
{
    namespace
    {
        bool isLabelCharacter(char c)
        {
            // Plain ASCII ranges, so '_', blanks and any byte outside ASCII are rejected.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        }

        void validateLabel(const std::string& label)
        {
            if (label.empty())
            {
                throw std::runtime_error("host name has an empty label");
            }
            if (label.size() > 63)
            {
                throw std::runtime_error("host name label is longer than 63 characters");
            }
            if (label.front() == '-' || label.back() == '-')
            {
                throw std::runtime_error("host name label starts or ends with '-'");
            }
            for (char c : label)
            {
                if (!isLabelCharacter(c))
                {
                    throw std::runtime_error("host name contains a character that is not a letter, digit, '-' or '.'");
                }
            }
        }
    } // namespace

    void validate(const std::string& host)
    {
        if (host.empty())
        {
            throw std::runtime_error("host name is empty");
        }
        // The whole text is bounded before splitting, so a 300-character name fails here even if
        // every label would pass.
        if (host.size() > 253)
        {
            throw std::runtime_error("host name is longer than 253 characters");
        }
        std::size_t start = 0;
        while (true)
        {
            const auto dot = host.find('.', start);
            // When no dot is left, substr with npos takes the rest. For "a.b." this checks "a",
            // "b", then the empty text after the last dot, which throws. A leading or doubled dot
            // likewise yields an empty label.
            validateLabel(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
            {
                return;
            }
            start = dot + 1;
        }
    }
} // namespace tarvlib::hostname

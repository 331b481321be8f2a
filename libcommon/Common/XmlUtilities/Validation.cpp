/*
 * Scans the bytes and returns false at the first markup character or at any control byte below
 * 0x20 other than tab, line feed and carriage return. Bytes from 0x80 up pass, so UTF-8 validity
 * is not checked here.
 */
#include "Common/XmlUtilities/Validation.h"

namespace Common::XmlUtilities::Validation
{
    bool stringWillNotBreakXmlParsing(const std::string& text)
    {
        for (char c : text)
        {
            auto byte = static_cast<unsigned char>(c);
            if (c == '<' || c == '>' || c == '&')
            {
                return false;
            }
            if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            {
                return false;
            }
        }
        return true;
    }
} // namespace Common::XmlUtilities::Validation

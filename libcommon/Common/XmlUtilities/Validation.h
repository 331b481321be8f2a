#pragma once

#include <string>

namespace Common::XmlUtilities::Validation
{
    // True when the text can be put, unescaped, between a start and an end tag and the
    // document still parses with that exact text as the element's content: no markup
    // characters ('<', '>', '&') and no control characters other than tab, line feed and
    // carriage return (which XML 1.0 forbids).
    bool stringWillNotBreakXmlParsing(const std::string& text);
} // namespace Common::XmlUtilities::Validation

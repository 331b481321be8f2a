#pragma once

#include <cstddef>
#include <string>

namespace PXR
{
    // Text for element content: '&', '<' and '>' as entities, characters XML 1.0 forbids
    // (control characters other than tab, line feed and carriage return) left out, and bytes
    // that are not UTF-8 replaced by U+FFFD, so that the document is well-formed whatever the
    // value. Ordinary text comes back unchanged.
    std::string escapeXmlText(const std::string& text);

    // The same for a double-quoted attribute value: '"' too.
    std::string escapeXmlAttribute(const std::string& text);

    // At most maxBytes of the text, never ending inside a UTF-8 character.
    std::string cutAtUtf8Boundary(const std::string& text, std::size_t maxBytes);
} // namespace PXR

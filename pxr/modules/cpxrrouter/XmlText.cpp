/*
 * Makes arbitrary bytes fit for an XML document. escape walks the text one well-formed UTF-8
 * sequence at a time: multi-byte characters are copied unchanged, markup characters become
 * entities, forbidden control characters are dropped, and each byte that starts no valid sequence
 * is replaced. The two public escapers differ only in whether '"' is escaped. cutAtUtf8Boundary
 * shortens text without splitting a character.
 */
#include "cpxrrouter/XmlText.h"

#include <cstdint>

namespace PXR
{
    namespace
    {
        constexpr const char* ReplacementCharacter = "\xEF\xBF\xBD";

        bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

        // Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
        std::size_t sequenceLength(const std::string& text, std::size_t i)
        {
            const auto lead = static_cast<unsigned char>(text[i]);
            std::size_t length = 0;
            std::uint32_t codePoint = 0;
            // ASCII is always one byte. Bytes 0x80 to 0xC1 fall to the final else: continuation
            // bytes cannot lead, and C0 or C1 could only start overlong two-byte forms.
            if (lead < 0x80)
            {
                return 1;
            }
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                length = 2;
                codePoint = lead & 0x1F;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                codePoint = lead & 0x0F;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                codePoint = lead & 0x07;
            }
            else
            {
                return 0;
            }
            // A sequence cut off by the end of the text counts as invalid, so no byte past the end
            // is read.
            if (i + length > text.size())
            {
                return 0;
            }
            for (std::size_t k = 1; k < length; ++k)
            {
                const auto c = static_cast<unsigned char>(text[i + k]);
                if (!isContinuation(c))
                {
                    return 0;
                }
                codePoint = (codePoint << 6) | (c & 0x3F);
            }
            // Two-byte overlongs were already excluded by the lead range. Here E0 80 80 decodes to
            // 0 and is rejected as a three-byte overlong, and F4 90 80 80 decodes to 0x110000,
            // above 0x10FFFF.
            const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
            const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
            const bool notACharacter = codePoint == 0xFFFE || codePoint == 0xFFFF || codePoint > 0x10FFFF;
            return (overlong || surrogate || notACharacter) ? 0 : length;
        }

        std::string escape(const std::string& text, bool attribute)
        {
            std::string out;
            out.reserve(text.size());
            for (std::size_t i = 0; i < text.size();)
            {
                const auto c = static_cast<unsigned char>(text[i]);
                const std::size_t length = sequenceLength(text, i);
                // Only the one bad byte is consumed. Each byte of a broken sequence therefore gets
                // its own replacement, and a valid character right after it is still kept.
                if (length == 0)
                {
                    out += ReplacementCharacter;
                    ++i;
                    continue;
                }
                // The bytes of a multi-byte character are all 0x80 or above, so none of them needs
                // escaping.
                if (length > 1)
                {
                    out.append(text, i, length);
                }
                else if (c == '&')
                {
                    out += "&amp;";
                }
                else if (c == '<')
                {
                    out += "&lt;";
                }
                else if (c == '>')
                {
                    out += "&gt;";
                }
                else if (attribute && c == '"')
                {
                    out += "&quot;";
                }
                else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                {
                    out += static_cast<char>(c);
                }
                // A control byte other than tab, line feed or carriage return matches no branch
                // above, so it is skipped here with nothing written.
                i += length;
            }
            return out;
        }
    } // namespace

    std::string escapeXmlText(const std::string& text) { return escape(text, false); }

    std::string escapeXmlAttribute(const std::string& text) { return escape(text, true); }

    std::string cutAtUtf8Boundary(const std::string& text, std::size_t maxBytes)
    {
        if (text.size() <= maxBytes)
        {
            return text;
        }
        // Here text.size() > maxBytes, so text[maxBytes] exists and is the first byte left out.
        // For "aé" (61 C3 A9) with maxBytes 2, text[2] is a continuation byte, end steps back to
        // 1, and the result is "a"; maxBytes 0 gives "".
        std::size_t end = maxBytes;
        // Step back over continuation bytes to the start of the character that was cut.
        while (end > 0 && isContinuation(static_cast<unsigned char>(text[end])))
        {
            --end;
        }
        return text.substr(0, end);
    }
} // namespace PXR

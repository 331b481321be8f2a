/*
 * Three independent string helpers. Version comparison is delegated to the shared version order. A
 * UTF-8 validator walks the text one encoded sequence at a time. A control-character escaper
 * builds a new string byte by byte.
 */
#include "Common/UtilityImpl/StringUtilsExtra.h"

#include "Common/UtilityImpl/HexText.h"
#include "tarvlib/base/VersionOrder.h"

#include <stdexcept>

namespace Common::StringUtils
{
    bool isVersionOlder(const std::string& currentVersion, const std::string& newVersion)
    {
        if (currentVersion.empty() || newVersion.empty())
        {
            throw std::invalid_argument("Cannot compare an empty version text");
        }
        // The arguments are swapped, so a negative result means newVersion sorts before
        // currentVersion. For example, current "1.10" and new "1.9" compare 9 < 10, which gives
        // true.
        return tarvlib::string::detail::CompareVersions(newVersion, currentVersion) < 0;
    }

    namespace
    {
        // Length of the well-formed sequence at position, or 0 when it is not one.
        std::size_t utf8SequenceLength(const std::string& text, std::size_t position)
        {
            // Bytes are read as unsigned so the range tests against 0x80–0xF4 also work where char
            // is signed.
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
            const unsigned char lead = byte(0);
            std::size_t length = 0;
            unsigned char secondMin = 0x80;
            unsigned char secondMax = 0xBF;
            // Leads 0x80–0xC1 (continuation bytes and the overlong two-byte leads C0 and C1) and
            // leads 0xF5–0xFF fall through to return 0.
            if (lead < 0x80) return 1;
            if (lead >= 0xC2 && lead <= 0xDF) length = 2;
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                // E0 followed by a byte below A0 would encode a code point under U+0800, which
                // fits in two bytes. ED followed by a byte above 9F would encode D800–DFFF.
                if (lead == 0xE0) secondMin = 0xA0;  // overlong
                if (lead == 0xED) secondMax = 0x9F;  // surrogates
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                if (lead == 0xF0) secondMin = 0x90;  // overlong
                if (lead == 0xF4) secondMax = 0x8F;  // above U+10FFFF
            }
            else return 0;
            // This runs before any byte past the lead is read, so a cut-off sequence returns 0
            // instead of reading beyond the text. For example, "\xE2\x82" gives 0 + 3 > 2.
            if (position + length > text.size()) return 0;
            if (byte(1) < secondMin || byte(1) > secondMax) return 0;
            for (std::size_t i = 2; i < length; ++i)
            {
                if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
            }
            return length;
        }
    } // namespace

    void enforceUTF8(const std::string& text)
    {
        // position advances by whole sequences, so the offset in the error is the lead byte of the
        // bad sequence.
        for (std::size_t position = 0; position < text.size();)
        {
            const auto length = utf8SequenceLength(text, position);
            if (length == 0)
            {
                throw std::invalid_argument("Text is not valid UTF-8: bad byte at offset " + std::to_string(position));
            }
            position += length;
        }
    }

    std::string escapeControlCharacters(const std::string& text, bool escapeBackslash)
    {
        std::string result;
        result.reserve(text.size());
        for (const char c : text)
        {
            const auto byte = static_cast<unsigned char>(c);
            // The named escapes are handled before the generic range test, so tab, line feed and
            // carriage return never become "\x09", "\x0a" or "\x0d".
            switch (c)
            {
                case '\t': result += "\\t"; continue;
                case '\n': result += "\\n"; continue;
                case '\r': result += "\\r"; continue;
                case '\\':
                    result += escapeBackslash ? "\\\\" : "\\";
                    continue;
                default: break;
            }
            // For example, 0x1B becomes "\x1b". Bytes from 0x80 up are copied unchanged, so
            // multi-byte UTF-8 passes through intact.
            if (byte < 0x20 || byte == 0x7F)
            {
                result += "\\x";
                UtilityImpl::appendHexByte(result, byte);
            }
            else
            {
                result += c;
            }
        }
        return result;
    }
} // namespace Common::StringUtils

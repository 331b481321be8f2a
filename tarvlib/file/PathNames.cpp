/*
 * Produces the two forms under which an entry name is handled: a slash-separated text, and an
 * upper-cased lookup key. The key is built by dropping "." and empty elements, decoding the
 * remaining UTF-8 strictly into wide characters, upper-casing them with the classic locale, and
 * encoding them back to UTF-8. Any malformed byte sequence aborts the whole conversion with a
 * filesystem_error naming the caller's path.
 */
#include "tarvlib/file/PathNames.h"

#include <algorithm>
#include <cstdint>
#include <locale>
#include <system_error>

namespace tarvlib::filesystem
{
    namespace
    {
        // Every decoding failure ends here. It uses EILSEQ and the caller's original, uncleaned
        // path.
        [[noreturn]] void ThrowConversionError(const std::filesystem::path& path)
        {
            throw std::filesystem::filesystem_error(
                "Cannot convert character sequence", path, std::make_error_code(std::errc::illegal_byte_sequence));
        }

        // Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
        std::wstring DecodeUtf8(const std::string& text, const std::filesystem::path& path)
        {
            // One wide character per input byte is the most the result can need, since every code
            // point takes at least one byte.
            std::wstring result;
            result.reserve(text.size());
            std::size_t i = 0;
            while (i < text.size())
            {
                // The lead byte sets how many continuation bytes follow and the smallest code
                // point that length may hold. Any byte such as 0x80..0xBF or 0xF8..0xFF is
                // rejected as a lead.
                const auto lead = static_cast<unsigned char>(text[i]);
                int extra = 0;
                std::uint32_t codePoint = 0;
                std::uint32_t minimum = 0;
                if (lead < 0x80)
                {
                    codePoint = lead;
                }
                else if ((lead & 0xE0) == 0xC0)
                {
                    extra = 1;
                    codePoint = lead & 0x1F;
                    minimum = 0x80;
                }
                else if ((lead & 0xF0) == 0xE0)
                {
                    extra = 2;
                    codePoint = lead & 0x0F;
                    minimum = 0x800;
                }
                else if ((lead & 0xF8) == 0xF0)
                {
                    extra = 3;
                    codePoint = lead & 0x07;
                    minimum = 0x10000;
                }
                else
                {
                    ThrowConversionError(path);
                }
                // Throws when fewer than `extra` bytes remain after the lead. For example, with
                // size 2, i 1 and extra 1, the check gives 1 <= 1 and throws.
                if (text.size() - i <= static_cast<std::size_t>(extra))
                {
                    ThrowConversionError(path);
                }
                for (int k = 1; k <= extra; ++k)
                {
                    const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
                    if ((next & 0xC0) != 0x80)
                    {
                        ThrowConversionError(path);
                    }
                    // Each continuation adds 6 bits. For C3 A9, the lead gives 0x03 and the
                    // continuation gives 0x29, so the code point is (0x03 << 6) | 0x29 = 0xE9.
                    codePoint = (codePoint << 6) | (next & 0x3F);
                }
                // A value under the length's minimum is an overlong form: C0 80 decodes to 0,
                // which is below 0x80. Surrogates and values above U+10FFFF are refused as well.
                if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                {
                    ThrowConversionError(path);
                }
                result += static_cast<wchar_t>(codePoint);
                i += static_cast<std::size_t>(extra) + 1;
            }
            return result;
        }

        // Encodes one code point as UTF-8, the inverse of DecodeUtf8. For 0xE9 it writes 0xC3 and
        // then 0xA9.
        void AppendUtf8(std::string& out, std::uint32_t codePoint)
        {
            if (codePoint < 0x80)
            {
                out += static_cast<char>(codePoint);
            }
            else if (codePoint < 0x800)
            {
                out += static_cast<char>(0xC0 | (codePoint >> 6));
                out += static_cast<char>(0x80 | (codePoint & 0x3F));
            }
            else if (codePoint < 0x10000)
            {
                out += static_cast<char>(0xE0 | (codePoint >> 12));
                out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (codePoint & 0x3F));
            }
            else
            {
                out += static_cast<char>(0xF0 | (codePoint >> 18));
                out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (codePoint & 0x3F));
            }
        }

        // Path iteration yields an empty element for a trailing slash. Those elements and "." are
        // dropped; ".." and root elements are kept.
        std::filesystem::path WithoutDotAndEmptyElements(const std::filesystem::path& path)
        {
            std::filesystem::path result;
            for (const auto& element : path)
            {
                if (!element.empty() && element != ".")
                {
                    result /= element;
                }
            }
            return result;
        }
    } // namespace

    std::string GenericString(const std::filesystem::path& path)
    {
        // When the path has a root name, the root name is stripped and the rest is kept; a root
        // directory stays.
        std::string text = path.has_root_name() ? path.relative_path().native() : path.native();
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    }

    std::filesystem::path ToUtf8Path(const std::filesystem::path& path)
    {
        const std::filesystem::path cleaned = WithoutDotAndEmptyElements(path);
        // The original path, not the cleaned one, is what an error reports.
        std::wstring wide = DecodeUtf8(cleaned.native(), path);
        const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale::classic());
        // Upper-cases in place, using the classic locale's wchar_t ctype.
        ctype.toupper(wide.data(), wide.data() + wide.size());
        std::string upper;
        upper.reserve(cleaned.native().size());
        for (const wchar_t character : wide)
        {
            AppendUtf8(upper, static_cast<std::uint32_t>(character));
        }
        // relative_path drops any leading root, so "/a/b" gives "A/B".
        return std::filesystem::path(upper).relative_path();
    }
} // namespace tarvlib::filesystem

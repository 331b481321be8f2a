/*
 * Masks the user information of URLs in log text. redactUrl finds where the authority begins, just
 * after a valid scheme's "://" or at the start of the text, and replaces everything from there up
 * to the last "@" with Mask. redactUrlsInText breaks free text into quoted spans and
 * blank-separated words and passes each one to redactUrl, copying quotes and blanks through
 * unchanged.
 */
#include "Common/Redaction/UrlRedaction.h"

#include <cctype>

namespace Common::Redaction
{
    namespace
    {
        // RFC 3986: a letter, then letters, digits, "+", "-" and ".".
        bool isSchemeName(std::string_view text)
        {
            // An empty scheme, or one that starts with a digit such as "1http", is rejected, so
            // that "://" is not mistaken for a scheme separator.
            if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0)
            {
                return false;
            }
            for (const char c : text)
            {
                if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
                {
                    return false;
                }
            }
            return true;
        }

        std::size_t authorityStart(const std::string& url)
        {
            const auto separator = url.find("://");
            if (separator != std::string::npos && isSchemeName(std::string_view(url).substr(0, separator)))
            {
                return separator + 3;
            }
            return 0;
        }

        bool isQuote(char c) { return c == '\'' || c == '"'; }

        bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    } // namespace

    std::string redactUrl(const std::string& url)
    {
        const std::size_t start = authorityStart(url);
        const std::size_t at = url.rfind('@');
        // A "@" at or before the authority start has no user information in front of it: "@host"
        // stays as it is.
        if (at == std::string::npos || at <= start)
        {
            return url;
        }
        return url.substr(0, start) + std::string(Mask) + url.substr(at);
    }

    std::string redactUrlsInText(const std::string& text)
    {
        std::string result;
        result.reserve(text.size());
        std::size_t position = 0;
        while (position < text.size())
        {
            const char c = text[position];
            if (isQuote(c))
            {
                // A quote with a closing partner makes its contents, blanks included, a single
                // unit for redactUrl; the quotes themselves are copied around the result.
                const std::size_t closing = text.find(c, position + 1);
                if (closing != std::string::npos)
                {
                    result += c;
                    result += redactUrl(text.substr(position + 1, closing - position - 1));
                    result += c;
                    position = closing + 1;
                    continue;
                }
            }
            // A quote with no closing partner is copied like a blank and does not start a span.
            if (isQuote(c) || isBlank(c))
            {
                result += c;
                ++position;
                continue;
            }
            std::size_t end = position;
            // A word runs until the next quote or blank, so a URL next to a quote is still cut off
            // at that quote.
            while (end < text.size() && !isQuote(text[end]) && !isBlank(text[end]))
            {
                ++end;
            }
            result += redactUrl(text.substr(position, end - position));
            position = end;
        }
        return result;
    }
} // namespace Common::Redaction

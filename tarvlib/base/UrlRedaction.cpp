#include "tarvlib/base/UrlRedaction.h"

#include <cctype>

namespace tarvlib::string
{
    namespace
    {
        bool IsSchemeCharacter(char c)
        {
            // The cast to unsigned char keeps bytes of 128 and above out of the undefined negative
            // range of std::isalnum.
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
        }

        // RFC 3986: a letter, then letters, digits, "+", "-" and ".".
        bool IsSchemeName(std::string_view text)
        {
            // An empty text before "://" is no scheme, so "://x@h" is masked from its start.
            if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0)
            {
                return false;
            }
            for (const char c : text)
            {
                if (!IsSchemeCharacter(c))
                {
                    return false;
                }
            }
            return true;
        }

        std::size_t AuthorityStart(const std::string& url)
        {
            const auto separator = url.find("://");
            if (separator != std::string::npos && IsSchemeName(std::string_view(url).substr(0, separator)))
            {
                return separator + 3;
            }
            return 0;
        }

        bool IsQuote(char c) { return c == '\'' || c == '"'; }

        bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

        bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

        // Where "scheme://" begins inside the word [begin, end) of the line, or npos.
        std::size_t SchemeStartInWord(std::string_view line, std::size_t begin, std::size_t end)
        {
            const std::string_view word = line.substr(begin, end - begin);
            for (std::size_t separator = word.find("://"); separator != std::string_view::npos;
                 separator = word.find("://", separator + 1))
            {
                std::size_t start = separator;
                // Walks back over scheme characters; the letter rule is applied only afterwards.
                while (start > 0 && IsSchemeCharacter(word[start - 1]))
                {
                    --start;
                }
                // A scheme begins with a letter: "1http://" holds the scheme "http".
                while (start < separator && std::isalpha(static_cast<unsigned char>(word[start])) == 0)
                {
                    ++start;
                }
                // If no letter was found, start equals separator, the candidate is empty and is
                // rejected.
                if (IsSchemeName(word.substr(start, separator - start)))
                {
                    // The offset is made relative to the line again.
                    return begin + start;
                }
            }
            return std::string_view::npos;
        }

        // One line, without its line break.
        std::string RedactLine(std::string_view line)
        {
            std::string result;
            result.reserve(line.size());
            std::size_t position = 0;
            while (position < line.size())
            {
                const char c = line[position];
                if (IsQuote(c))
                {
                    // The pairing quote is the line's last quote of the same kind, so in "a 'b' c
                    // 'd'" the part "b' c 'd" is one quoted URL.
                    const std::size_t closing = line.rfind(c);
                    // When this quote is itself the last one, it is unpaired and copied as a plain
                    // character below.
                    if (closing > position)
                    {
                        result += c;
                        result += RedactUrl(std::string(line.substr(position + 1, closing - position - 1)));
                        result += c;
                        position = closing + 1;
                        continue;
                    }
                }
                if (IsQuote(c) || IsBlank(c))
                {
                    result += c;
                    ++position;
                    continue;
                }
                std::size_t end = position;
                // A word ends at a blank or a quote, so the quote starts the next step.
                while (end < line.size() && !IsQuote(line[end]) && !IsBlank(line[end]))
                {
                    ++end;
                }
                const std::size_t scheme = SchemeStartInWord(line, position, end);
                if (scheme != std::string_view::npos)
                {
                    result += line.substr(position, scheme - position);
                    result += RedactUrl(std::string(line.substr(scheme)));
                    break;
                }
                // A word without a scheme is masked only if it holds an "@" past its first byte:
                // "u:p@h" becomes "***@h".
                result += RedactUrl(std::string(line.substr(position, end - position)));
                position = end;
            }
            return result;
        }
    } // namespace

    std::string RedactUrl(const std::string& url)
    {
        const std::size_t start = AuthorityStart(url);
        const std::size_t at = url.rfind('@');
        if (at == std::string::npos || at <= start)
        {
            return url;
        }
        return url.substr(0, start) + std::string(RedactionMask) + url.substr(at);
    }

    std::string RedactUrlsInText(const std::string& text)
    {
        std::string result;
        result.reserve(text.size());
        const std::string_view all(text);
        std::size_t position = 0;
        while (position < all.size())
        {
            std::size_t end = position;
            while (end < all.size() && !IsLineEnd(all[end]))
            {
                ++end;
            }
            result += RedactLine(all.substr(position, end - position));
            // A whole run of CR and LF is copied at once, so "\r\n" and empty lines survive and
            // RedactLine never sees a break.
            while (end < all.size() && IsLineEnd(all[end]))
            {
                result += all[end++];
            }
            position = end;
        }
        return result;
    }
} // namespace tarvlib::string

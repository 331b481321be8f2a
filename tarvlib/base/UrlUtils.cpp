/*
 * Small helpers for URL strings: StripUrlScheme removes one known leading prefix, and JoinUrl
 * trims slashes at the seam so that exactly one separates the parts. The three-part form joins the
 * last two parts first and then joins the result onto the first.
 */
#include "tarvlib/base/UrlUtils.h"

#include <string_view>

namespace tarvlib::vesk3
{
    namespace
    {
        std::string_view WithoutTrailingSlashes(std::string_view text)
        {
            const auto last = text.find_last_not_of('/');
            // A text of only slashes, or an empty one, becomes empty.
            return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
        }
    } // namespace

    std::string StripUrlScheme(const std::string& url)
    {
        for (const std::string_view scheme : {"https://", "http://", "file:"})
        {
            if (std::string_view(url).starts_with(scheme))
            {
                return url.substr(scheme.size());
            }
        }
        return url;
    }

    std::string JoinUrl(const std::string& a, const std::string& b)
    {
        // An a made only of slashes becomes empty, so JoinUrl("/", "b") gives "/b".
        std::string result(WithoutTrailingSlashes(a));
        const std::string_view rest = WithoutTrailingSlashes(b);
        if (rest.empty())
        {
            return result;
        }
        result += '/';
        // rest is non-empty and ends in a non-slash, so find_first_not_of finds a position here;
        // e.g. a "x/", b "//y/" gives "x/y".
        result += rest.substr(rest.find_first_not_of('/'));
        return result;
    }

    std::string JoinUrl(const std::string& a, const std::string& b, const std::string& c)
    {
        return JoinUrl(a, JoinUrl(b, c));
    }
} // namespace tarvlib::vesk3

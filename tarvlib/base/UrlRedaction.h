#pragma once

#include <string>
#include <string_view>

namespace tarvlib::string
{
    // What stands in a log line in place of a secret.
    inline constexpr std::string_view RedactionMask = "***";

    // A URL or proxy address for the log, its user information masked: everything between
    // "scheme://" (or the start, without a scheme) and the last "@" becomes "***", whatever the
    // password holds ("/", "?", "#", "@", ":", quotes, percent-escapes, blanks):
    //   "http://user:s3cr/t@host:3128" -> "http://***@host:3128", "user:pw@[::1]:8080" -> "***@[::1]:8080".
    // An "@" further right than the host (in a path or query) makes the mask reach it: the log
    // loses some of the path rather than risk a password. Text without "@" is returned as it is.
    std::string RedactUrl(const std::string& url);

    // Free text (a library's message), line by line, with every URL in it masked:
    // - a word holding "scheme://" starts a URL that runs to the end of its line, since a
    //   password may hold blanks and quotes: the mask reaches the line's last "@";
    // - a quoted part ('...' or "...", up to the last such quote of the line) is one URL;
    // - any other word holding an "@" is one URL without a scheme.
    // Masking the result again changes nothing.
    std::string RedactUrlsInText(const std::string& text);
} // namespace tarvlib::string

#pragma once

#include <string>
#include <string_view>

namespace Common::Redaction
{
    // What stands in a log line in place of a secret.
    inline constexpr std::string_view Mask = "***";

    // A URL or proxy address for the log, its user information masked: everything between
    // "scheme://" (or the start, without a scheme) and the last "@" becomes "***", whatever the
    // password holds ("/", "?", "#", "@", ":", percent-escapes, blanks):
    //   "http://user:s3cr/t@host:3128" -> "http://***@host:3128", "user:pw@[::1]:8080" -> "***@[::1]:8080".
    // An "@" further right than the host (in a path or query) makes the mask reach it: the log
    // loses some of the path rather than risk a password. Text without "@" is returned as it is.
    std::string redactUrl(const std::string& url);

    // Free text (a library's message) with redactUrl applied to each word that holds an "@".
    // A quoted part ('...' or "...") counts as one word, so that a quoted URL whose password
    // holds blanks is masked whole.
    std::string redactUrlsInText(const std::string& text);
} // namespace Common::Redaction

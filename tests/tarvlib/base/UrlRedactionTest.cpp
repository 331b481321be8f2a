#include "tarvlib/base/UrlRedaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace tarvlib::string;

    struct Case
    {
        std::string text;
        std::string expected;
    };

    // Proxy and server URLs as operators and consoles write them, passwords included.
    TEST(UrlRedaction, HostileUrlsKeepNothingBeforeTheHost)
    {
        for (const auto& c : std::vector<Case>{
                 { "http://user:secret@127.0.0.1:3128", "http://***@127.0.0.1:3128" },
                 { "http://proxyuser:s3cr/t@127.0.0.1:3128", "http://***@127.0.0.1:3128" },
                 { "http://u:pa?ss@h:1", "http://***@h:1" },
                 { "http://u:pa#ss@h:1/x", "http://***@h:1/x" },
                 { "http://u:p@ss@h:1", "http://***@h:1" },
                 { "http://u:p:a:ss@h:1", "http://***@h:1" },
                 { "http://u:p%40ss%2F@h:1", "http://***@h:1" },
                 { "http://u:pa ss@h:1", "http://***@h:1" },
                 { "http://u:it's@h:1", "http://***@h:1" },
                 { "http://u:/?#@:%@h:1", "http://***@h:1" },
                 { "http://u:a://b@h:1", "http://***@h:1" },
                 { "http://user@h:1", "http://***@h:1" },
                 { "http://user:@h:1", "http://***@h:1" },
                 { "http://:pw@h:1", "http://***@h:1" },
                 { "http://u:pw@[::1]:3128", "http://***@[::1]:3128" },
                 { "HTTPS://U:PW@HOST:443/path", "HTTPS://***@HOST:443/path" },
                 { "socks5h://u:pw@h:1080", "socks5h://***@h:1080" },
                 { "user:pw@host:3128", "***@host:3128" },
                 { "user:pa/ss@host:3128", "***@host:3128" },
                 { "1http://u:p@h", "***@h" },
                 // An "@" in the path reaches the mask too: better a shorter log than a password.
                 { "https://host/path@x", "https://***@x" },
                 { "http://@h:1", "http://@h:1" },
                 { "http://[::1]:3128", "http://[::1]:3128" },
                 { "https://host:443/path?q=1#f", "https://host:443/path?q=1#f" },
                 { "noproxy:", "noproxy:" },
                 { "environment:", "environment:" },
                 { "", "" },
             })
        {
            EXPECT_EQ(RedactUrl(c.text), c.expected) << c.text;
        }
    }

    // Library messages (curl's among them, which quote the proxy variables as they are set):
    // nothing of a password shows, whatever quotes and blanks it holds.
    TEST(UrlRedaction, UrlsInFreeText)
    {
        for (const auto& c : std::vector<Case>{
                 { "Uses proxy env variable https_proxy == 'http://u:p w/x@h:1'",
                   "Uses proxy env variable https_proxy == 'http://***@h:1'" },
                 { "Uses proxy env variable https_proxy == 'http://user:it's@proxy:3128'",
                   "Uses proxy env variable https_proxy == 'http://***@proxy:3128'" },
                 { "Uses proxy env variable https_proxy == 'user:it's@proxy:3128'",
                   "Uses proxy env variable https_proxy == '***@proxy:3128'" },
                 { "Uses proxy env variable https_proxy == \"http://u:say \"hi\"@proxy:3128\"",
                   "Uses proxy env variable https_proxy == \"http://***@proxy:3128\"" },
                 // Not quoted: the URL runs to the end of its line.
                 { "proxy http://user:it's a secret@proxy:3128 refused", "proxy http://***@proxy:3128 refused" },
                 { "proxy=http://user:p w@proxy:3128", "proxy=http://***@proxy:3128" },
                 { "Connect via http://u:p/w@h:1 now\n", "Connect via http://***@h:1 now\n" },
                 { "first http://u:p q@h:1\nsecond http://h:2/ x@y\r\nthird",
                   "first http://***@h:1\nsecond http://***@y\r\nthird" },
                 { "two u:a@h1 and \"http://v:b c@h2\"", "two ***@h1 and \"http://***@h2\"" },
                 { "unmatched 'quote u:p@h", "unmatched 'quote ***@h" },
                 { "no credentials: http://h:1/ and 'it's fine'", "no credentials: http://h:1/ and 'it's fine'" },
                 { "", "" },
             })
        {
            const std::string masked = RedactUrlsInText(c.text);
            EXPECT_EQ(masked, c.expected) << c.text;
            EXPECT_EQ(RedactUrlsInText(masked), masked) << c.text;
        }
    }
} // namespace

#include "Common/Redaction/DocumentRedaction.h"
#include "Common/Redaction/UrlRedaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace Common::Redaction;

    struct Case
    {
        std::string text;
        std::string expected;
    };

    // Proxy and server URLs as operators and consoles write them, passwords included.
    TEST(Redaction, HostileUrlsKeepNothingBeforeTheHost)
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
            EXPECT_EQ(redactUrl(c.text), c.expected) << c.text;
        }
    }

    // Library messages: each word, or each quoted part, is one URL.
    TEST(Redaction, UrlsInFreeText)
    {
        for (const auto& c : std::vector<Case>{
                 { "Uses proxy env variable https_proxy == 'http://u:p w/x@h:1'",
                   "Uses proxy env variable https_proxy == 'http://***@h:1'" },
                 { "Connect via http://u:p/w@h:1 now\n", "Connect via http://***@h:1 now\n" },
                 { "two u:a@h1 and \"http://v:b c@h2\"", "two ***@h1 and \"http://***@h2\"" },
                 { "unmatched 'quote u:p@h", "unmatched 'quote ***@h" },
                 { "no credentials: http://h:1/", "no credentials: http://h:1/" },
             })
        {
            EXPECT_EQ(redactUrlsInText(c.text), c.expected) << c.text;
        }
    }

    // Configuration documents, console replies and policies, as the log shows them.
    TEST(Redaction, HostileDocuments)
    {
        for (const auto& c : std::vector<Case>{
                 // The update configuration: only the secrets go, the user name stays.
                 { R"({"JWToken":"eyJ.jwt","tenantId":"T","pvxVersion":{"name":"LTS","token":"pvx-t"},
                       "proxy":{"url":"http://u:s3cr/t@p:3128","credential":{"username":"u","password":"pw","proxyType":"1"}}})",
                   R"({"JWToken":"***","proxy":{"credential":{"password":"***","proxyType":"1","username":"u"},)"
                   R"("url":"http://***@p:3128"},"pvxVersion":{"name":"LTS","token":"***"},"tenantId":"T"})" },
                 // URLs with credentials in any string, at any depth, in arrays too.
                 { R"([{"a":[{"b":"user:pw@h:1"}]},"http://x:y@h",{"c":"plain"}])",
                   R"([{"a":[{"b":"***@h:1"}]},"http://***@h",{"c":"plain"}])" },
                 // Everything inside a secret-named member is secret but its descriptors.
                 { R"({"credentials":{"user":"u","pass":"p","username":"n"},"tokens":["a","b"],"Password":{"deep":1},"password":null})",
                   R"({"Password":{"deep":"***"},"credentials":{"pass":"***","user":"***","username":"n"},"password":null,"tokens":["***","***"]})" },
                 // Escapes are read before the rules apply; numbers and booleans are masked too.
                 { R"({"url":"http:\/\/u:p\u0040ss@h:1","access_token":"a\"b","secretPin":1234,"expires_in":5})",
                   R"({"access_token":"***","expires_in":5,"secretPin":"***","url":"http://***@h:1"})" },
                 // Secret names in any letter case, header names included.
                 { R"({"Proxy-Authorization":"Basic x","Cookie":"c","ClientSecret":"s","regToken":"r","passwd":"p","name":"n"})",
                   R"({"ClientSecret":"***","Cookie":"***","Proxy-Authorization":"***","name":"n","passwd":"***","regToken":"***"})" },
                 // Not a JSON document: only the URLs in the text are masked.
                 { "not json password=x http://u:p@h", "not json password=x http://***@h" },
                 { "\"http://u:p@h\"", "\"http://***@h\"" },
                 { "{\"JWToken\":\"cut", "{\"JWToken\":\"cut" },
                 // Parses only once its URL is masked: then its secret members go too.
                 { R"({"password": "x\q@y"})", R"({"password":"***"})" },
                 { "", "" },
             })
        {
            EXPECT_EQ(redactDocumentText(c.text), c.expected) << c.text;
        }
        // Callers that would rather show nothing than an unparsed document can tell.
        for (const std::string text : { "", "x", "5", "\"s\"", "{", "{\"JWToken\":\"cut" })
        {
            EXPECT_FALSE(redactedJsonText(text).has_value()) << text;
        }
        EXPECT_EQ(redactedJsonText("[]"), "[]");
    }
} // namespace

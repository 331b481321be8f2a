#include "Common/Redaction/DocumentRedaction.h"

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
                 // A quoted part runs to the line's last quote: the mask may take more than the URL.
                 { R"({"password": "x\q@y"})", R"({"***@y"})" },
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

    // A received body that is no JSON document cannot be masked member by member: not a byte of
    // it shows, only its size and where the parser stopped. The parser's own message quotes the
    // input it read last, so it never shows either.
    TEST(Redaction, ReceivedTextThatDoesNotParseShowsOnlyItsSize)
    {
        const std::string whole = R"({"registrationToken":"tok-s3cret","proxy":"http://u:it's-s3cret@h:1"})";
        struct Received
        {
            std::string name;
            std::string text;
            std::string shown;
        };
        for (const auto& c : std::vector<Received>{
                 { "stray text after the document", whole + "x",
                   "<70 bytes, not shown: [json.exception.parse_error.101] parse error at byte 70>" },
                 { "a byte that is no UTF-8 in a string", R"({"registrationToken":"tok-s3cret)" "\xff" R"("})",
                   "<35 bytes, not shown: [json.exception.parse_error.101] parse error at byte 33>" },
                 { "a cut body", whole.substr(0, 30), "<30 bytes, not shown: [json.exception.parse_error.101] parse error at byte 31>" },
                 { "a lone string", R"("tok-s3cret")", "<12 bytes, not shown: not a JSON object or array>" },
                 { "an error page", "<html>tok-s3cret</html>", "<23 bytes, not shown: [json.exception.parse_error.101] parse error at byte 1>" },
             })
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(redactReceivedText(c.text), c.shown);
            try
            {
                (void)nlohmann::json::parse(c.text);
            }
            catch (const nlohmann::json::exception& error)
            {
                EXPECT_EQ(describeJsonError(error).find("s3cret"), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(redactReceivedText(whole), R"({"proxy":"http://***@h:1","registrationToken":"***"})");
        EXPECT_EQ(redactReceivedText(""), "");
        EXPECT_EQ(withheldText(whole), "<69 bytes, not shown>");
    }
} // namespace

/*
 * Tests the parsing of replies in PxrUtils. parseJwtResponse reads tenant, device, token and
 * expiry under a fixed clock and refuses empty, mistyped, out-of-range or header-unsafe values.
 * extractChunkIds and convertChunksToChunkIdMap turn a chunks reply into ids or an id-to-settings
 * map, giving nothing at all when any element is unusable, and convertChunkIdMapToJson merges the
 * settings back into one object. Most checks also read the captured PxrUtils log, which must name
 * each error, report unparseable text only by its length, and mask secrets.
 */
#include "Common/PXR/PxrUtils.h"

#include "Common/UtilityImpl/ITime.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace PxrUtils;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    // A fixed instant in seconds since the epoch, so the expected expiry string is simply Now plus
    // expires_in.
    constexpr std::time_t Now = 1800000000;

    // An ITime whose now() is always Now; ScopedReplaceITime installs it for the scope of one
    // test.
    class FixedTime : public Common::UtilityImpl::ITime
    {
    public:
        std::chrono::system_clock::time_point now() const override
        {
            return std::chrono::system_clock::from_time_t(Now);
        }
    };

    // Expects a failed parse. Returning an empty string on success lets the caller's comparison
    // fail with its message instead of calling error() on a success.
    std::string errorOf(const std::string& body)
    {
        auto result = parseJwtResponse(body);
        EXPECT_FALSE(result.isOk()) << body;
        return result.isOk() ? std::string() : result.error();
    }

    constexpr auto Error = log4cplus::ERROR_LOG_LEVEL;
} // namespace

TEST(PxrUtilsParseJwtResponse, ReadsTheFourValuesAndTheExpiry)
{
    Common::UtilityImpl::ScopedReplaceITime clock(std::make_unique<FixedTime>());
    struct Case
    {
        std::string expiresIn; // JSON text of "expires_in", "" for none
        std::int32_t expected;
    };
    // An absent expires_in gives 82800, and a fraction is cut towards zero (59.9 gives 59). true
    // counts as 1, and both 32-bit limits pass. For "60" the expiry is "1800000060".
    for (const auto& c : std::vector<Case>{ { "60", 60 }, { "", 82800 }, { "59.9", 59 }, { "true", 1 },
                                            { "-2147483648", -2147483648 }, { "2147483647", 2147483647 } })
    {
        // The extra member "other" must be ignored.
        std::string body = R"({"access_token":"jwt.x.y","device_id":"dev","tenant_id":"ten","other":1)";
        body += c.expiresIn.empty() ? "}" : ",\"expires_in\":" + c.expiresIn + "}";
        auto result = parseJwtResponse(body);
        ASSERT_TRUE(result.isOk()) << body;
        const auto info = result.value();
        EXPECT_EQ(info.tenantId, "ten");
        EXPECT_EQ(info.deviceId, "dev");
        EXPECT_EQ(info.jwt, "jwt.x.y");
        EXPECT_EQ(info.expiresIn, c.expected) << body;
        // Summed in 64 bits so that Now plus 2147483647, or minus 2147483648, cannot overflow in
        // the test itself.
        EXPECT_EQ(info.expiry, std::to_string(Now + std::int64_t{ c.expected })) << body;
    }
}

TEST(PxrUtilsParseJwtResponse, ReportsEachKindOfBadReply)
{
    const std::string ids = R"("access_token":"j","device_id":"d","tenant_id":"t")";
    struct Case
    {
        std::string body;
        std::string error;
    };
    // Missing and empty values give the same error, checked in the order tenant, device, token. So
    // the first body, with empty tenant and token, reports only the tenant. A string, null or
    // array expiry all fail as not a number.
    for (const auto& c : std::vector<Case>{
             { R"({"tenant_id":"","access_token":"","device_id":"d"})", "Tenant ID empty" },
             { R"({"tenant_id":"t","access_token":"j"})", "Device ID empty" },
             { R"({"tenant_id":"t","device_id":"d"})", "JWT empty" },
             { "{" + ids + R"(,"expires_in":"60"})", "Expiry time of JWT not a number" },
             { "{" + ids + R"(,"expires_in":null})", "Expiry time of JWT not a number" },
             { "{" + ids + R"(,"expires_in":[1]})", "Expiry time of JWT not a number" },
         })
    {
        EXPECT_EQ(errorOf(c.body), c.error) << c.body;
    }
    // Never the reply itself, nor the parser's message, which quotes it.
    EXPECT_EQ(
        errorOf("not json"), "Could not parse json: '<8 bytes, not shown>' with error: [json.exception.parse_error.101] parse error at byte 2");
    // A member of the wrong type, or a top-level value that is not an object, fails with this
    // prefix.
    EXPECT_THAT(errorOf(R"({"tenant_id":5,"device_id":"d","access_token":"j"})"), StartsWith("Invalid json value, "));
    EXPECT_THAT(errorOf("[1,2]"), StartsWith("Invalid json value, "));
}

// The ids become X-Tenant-Id, X-Device-Id and a path element of the policy requests, the
// token the Bearer header: a reply that could add a header or leave the path is refused, and
// the error never repeats what it refused.
TEST(PxrUtilsParseJwtResponse, RefusesIdsAndTokensThatCouldEscapeTheirHeaderOrPath)
{
    struct Case
    {
        std::string tenant, device, token;
        std::string error;
    };
    const std::string tenantError = "Tenant ID is not an identifier (letters, digits, '.', '_', '-'; not '.' or '..')";
    const std::string deviceError = "Device ID is not an identifier (letters, digits, '.', '_', '-'; not '.' or '..')";
    const std::string tokenError = "JWT holds a control character or a blank";
    for (const auto& c : std::vector<Case>{
             { "ten-1\\r\\nX-Injected: yes", "d", "j", tenantError },
             { "ten\\n1", "d", "j", tenantError },
             { "..", "d", "j", tenantError },
             { "t", "dev-1\\r\\nX-Injected: yes", "j", deviceError },
             { "t", "../../x", "j", deviceError },
             { "t", ".", "j", deviceError },
             { "t", "a/b", "j", deviceError },
             { "t", "d?x=1", "j", deviceError },
             { "t", "caf\\u00e9", "j", deviceError },
             { "t", "d", "jwt\\r\\nX-Injected: yes", tokenError },
             { "t", "d", "a b", tokenError },
             { "t", "d", "a\\tb", tokenError },
             { "t", "d", "a\\u007fb", tokenError },
             // Both bad: the tenant is named first, as for empty values.
             { "t\\n", "d\\n", "j", tenantError },
         })
    {
        const auto body = R"({"tenant_id":")" + c.tenant + R"(","device_id":")" + c.device + R"(","access_token":")" +
                          c.token + R"("})";
        EXPECT_EQ(errorOf(body), c.error) << body;
    }
    // What real replies carry stays accepted.
    const auto accepted = parseJwtResponse(
        R"({"tenant_id":"0f3c-ten_1.a","device_id":"DEV-9_x.y","access_token":"eyJh.eyJz-_+/=.c2ln"})");
    EXPECT_TRUE(accepted.isOk());
}

TEST(PxrUtilsParseJwtResponse, RefusesAnExpiryOutsideTheThirtyTwoBitRange)
{
    const std::string ids = R"("access_token":"j","device_id":"d","tenant_id":"t")";
    // Values beyond the int32 range are refused rather than wrapped. For example, 4294967356 is
    // 2^32 + 60 and would become 60 if cut to 32 bits. Exponent forms are checked the same way.
    for (const std::string value : { "2147483648", "-2147483649", "4294967356", "1e20", "-3e9" })
    {
        EXPECT_THAT(errorOf("{" + ids + ",\"expires_in\":" + value + "}"), HasSubstr("out of range")) << value;
    }
}

TEST(PxrUtilsExtractChunkIds, ReadsTheIdsInOrder)
{
    TestSupport::LogCapture logs;
    // Array elements keep their order, and members other than chunkId are ignored.
    EXPECT_THAT(
        extractChunkIds(R"({"chunks":[{"chunkId":"b-1"},{"chunkId":"a.2","x":1}],"more":true})"),
        ElementsAre("b-1", "a.2"));
    // With chunks given as an object, ids come back as a1, z1, because nlohmann::json keeps object
    // members sorted by key, not in text order.
    EXPECT_THAT(extractChunkIds(R"({"chunks":{"z":{"chunkId":"z1"},"a":{"chunkId":"a1"}}})"), ElementsAre("a1", "z1"));
    // An empty array and null both give no ids, without an error line.
    EXPECT_TRUE(extractChunkIds(R"({"chunks":[]})").empty());
    EXPECT_TRUE(extractChunkIds(R"({"chunks":null})").empty());
    EXPECT_TRUE(logs.find("PxrUtils", Error, "").empty()) << logs.dump();
}

TEST(PxrUtilsExtractChunkIds, AnyUnusableReplyOrElementGivesNoIds)
{
    struct Case
    {
        std::string body;
        std::string errorStart;
    };
    // One element without a string chunkId, or one non-object element, discards every id, not just
    // that element. Unparseable text is quoted by length only, but a parseable body without a
    // chunks list is shown whole.
    for (const auto& c : std::vector<Case>{
             { "{oops", "Could not parse json: <5 bytes, not shown> with error: [json.exception.parse_error.101] parse error at byte 2" },
             { R"({"chunk":[]})", R"(Unable to find list of chunks in: {"chunk":[]})" },
             { "[1]", "Unable to find list of chunks in: [1]" },
             { R"({"chunks":[{"chunkId":"a"},{"id":"b"},{"chunkId":"c"}]})", "Exception " },
             { R"({"chunks":[{"chunkId":"a"},{"chunkId":7}]})", "Exception " },
             { R"({"chunks":["a"]})", "Exception " },
         })
    {
        TestSupport::LogCapture logs;
        EXPECT_TRUE(extractChunkIds(c.body).empty()) << c.body;
        // Both functions run on the same body and each logs one error, hence two records.
        EXPECT_TRUE(convertChunksToChunkIdMap(c.body).empty()) << c.body;
        const auto errors = logs.find("PxrUtils", Error, "");
        ASSERT_EQ(errors.size(), 2u) << logs.dump();
        EXPECT_THAT(errors[0].message, StartsWith(c.errorStart));
    }
}

TEST(PxrUtilsExtractChunkIds, IdsThatAreNotSafeFileNamesFailTheFetch)
{
    // Refused ids: dot names, empty, path separators, a space and non-ASCII bytes. One bad id
    // empties the whole result, even beside a good one.
    for (const std::string id : { "..", ".", "", "../etc", "a/b", "a b", "caf\xc3\xa9", "a\\b" })
    {
        TestSupport::LogCapture logs;
        // dump() quotes and escapes the id so that it can sit inside the JSON body.
        const std::string quoted = nlohmann::json(id).dump();
        EXPECT_TRUE(extractChunkIds(R"({"chunks":[{"chunkId":"ok"},{"chunkId":)" + quoted + "}]}").empty()) << id;
        EXPECT_TRUE(
            convertChunksToChunkIdMap(R"({"chunks":[{"id":)" + quoted + R"(,"settings":{}}]})").empty()) << id;
        EXPECT_EQ(logs.find("PxrUtils", Error, "is not usable as a policy file name").size(), 2u) << logs.dump();
    }
    // Dots are refused only as the whole id, and a lone '-' is allowed.
    for (const std::string id : { "A-z_0.9", "..a", "a..", "-" })
    {
        EXPECT_TRUE(isValidChunkId(id)) << id;
    }
}

TEST(PxrUtilsConvertChunks, MapsIdsToCompactSettingsKeepingTheFirstOfEqualIds)
{
    TestSupport::LogCapture logs;
    // Id "2" appears twice and keeps its first settings. Settings are stored re-serialised without
    // blanks, and the map is ordered by id.
    const auto chunks = convertChunksToChunkIdMap(
        R"({"chunks":[{"id":"2","settings":{ "b" : [1, 2] }},{"id":"1","settings":{"a":1}},{"id":"2","settings":{"c":3}}]})");
    EXPECT_EQ(chunks, (ChunkIdMap{ { "1", R"({"a":1})" }, { "2", R"({"b":[1,2]})" } }));
    EXPECT_TRUE(logs.has("PxrUtils", log4cplus::DEBUG_LOG_LEVEL, R"(Received chunkId "1" with policy settings {"a":1})"))
        << logs.dump();
    // A chunk without settings makes the whole map empty.
    EXPECT_TRUE(convertChunksToChunkIdMap(R"({"chunks":[{"id":"1"}]})").empty());
}

TEST(PxrUtilsConvertChunkIdMapToJson, MergesTopLevelKeysInIdOrder)
{
    TestSupport::LogCapture logs;
    // Top-level keys from later ids replace earlier ones whole: "b" from id 2 displaces id 1's
    // {"x":1} rather than merging with it.
    EXPECT_EQ(
        convertChunkIdMapToJson({ { "1", R"({"a":1,"b":{"x":1}})" }, { "2", R"({"b":{"y":2}})" } }),
        nlohmann::json::parse(R"({"a":1,"b":{"y":2}})"));
    // Chunks whose settings do not parse, or parse to a non-object, are skipped with an error
    // line. The unparseable one is reported by length ("{bad" is 4 bytes), the non-object one by
    // its text.
    EXPECT_EQ(
        convertChunkIdMapToJson({ { "1", "{bad" }, { "2", R"({"b":{"y":2}})" }, { "3", "[1]" } }),
        nlohmann::json::parse(R"({"b":{"y":2}})"));
    const auto errors = logs.find("PxrUtils", Error, "Could not parse json: ");
    ASSERT_EQ(errors.size(), 2u) << logs.dump();
    EXPECT_EQ(errors[0].message, "Could not parse json: <4 bytes, not shown> with error: [json.exception.parse_error.101] parse error at byte 2");
    EXPECT_THAT(errors[1].message, StartsWith("Could not parse json: [1] with error: "));

    // No usable object gives null, while a single empty object gives an empty object.
    EXPECT_TRUE(convertChunkIdMapToJson({}).is_null());
    EXPECT_TRUE(convertChunkIdMapToJson({ { "1", "7" } }).is_null());
    EXPECT_EQ(convertChunkIdMapToJson({ { "1", "{}" } }), nlohmann::json::object());
}

TEST(PxrUtilsConvertChunks, PolicyCredentialsAreMaskedInTheLogCopies)
{
    TestSupport::LogCapture logs;
    // The stored settings keep the password; only the logged copies mask it. The same holds for
    // the array of objects and for the token member outside settings checked next.
    const auto chunks = convertChunksToChunkIdMap(
        R"({"chunks":[{"id":"1","settings":{"proxy":{"url":"p","credentials":{"username":"u","password":"hunter2"}}}}]})");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_THAT(chunks.at("1"), HasSubstr("hunter2")); // the policy itself is kept whole
    convertChunkIdMapToJson({ { "1", R"([{"password":"hunter2"}])" } });
    convertChunksToChunkIdMap(R"({"chunks":[{"id":"1","token":"hunter2"}]})");
    EXPECT_FALSE(logs.containsText("hunter2")) << logs.dump();
    // The masked copy is re-serialised with keys in sorted order, so password comes before
    // username.
    EXPECT_TRUE(logs.containsText(R"("credentials":{"password":"***","username":"u"})")) << logs.dump();
}

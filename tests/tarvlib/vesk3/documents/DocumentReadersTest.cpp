/*
 * Tests the readers that turn suite and supplement XML into `Suite`, `Supplement` and `PackageRef`
 * values, and the strict timestamp parser they use. Each test feeds literal XML through
 * `ParseSuite`, `ParseSupplement` or `ParseTimestamp` and compares the resulting fields or the
 * exact error text. `RefOf` wraps a package-ref body in a minimal suite so that one element rule
 * can be tested at a time. `SecondsOf` reduces a parsed timestamp to a bare count.
 */
#include "tarvlib/vesk3/DocumentReaders.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

using namespace tarvlib::vesk3;

namespace
{
    // The default attributes supply `size` because the reader needs it: with `src` alone the parse
    // throws `invalid_argument`. After the `EXPECT` records a wrong count, an empty list yields a
    // default `PackageRef` so that `front()` is never called on an empty vector.
    PackageRef RefOf(const std::string& inner, const std::string& attributes = R"(src="p.zip" size="10")")
    {
        const Suite suite = ParseSuite("<suite><package-ref " + attributes + ">" + inner + "</package-ref></suite>");
        EXPECT_EQ(suite.packageRefs.size(), 1u);
        return suite.packageRefs.empty() ? PackageRef{} : suite.packageRefs.front();
    }

    // The expectations read this count as whole seconds since the epoch. Fractional digits leave
    // it unchanged, so `"…30.999Z"` and `"…30Z"` both give 1714558830.
    std::int64_t SecondsOf(const std::string& text)
    {
        return ParseTimestamp(text).time_since_epoch().count();
    }
} // namespace

// The reader skips unknown attributes such as `extra` and unknown elements such as a direct
// `<feature>`. It concatenates features from every `<features>` block in order and keeps a
// `symbolic-path` without `id` as an empty string. It drops a platform-def whose only child is
// `<arch>`, as the matching tests show for rules with no known condition.
TEST(DocumentReadersTest, ReadsAWholeSuite)
{
    const Suite suite = ParseSuite(R"(<?xml version="1.0"?>
<suite name="Base" version="1.2" nonce="n1" marketing-version="2026.1" extra="x">
  <platform-def name="rhel"><distro eq="rhel"/></platform-def>
  <platform-def name="ignored"><arch eq="x"/></platform-def>
  <package-ref src="pkg/a.zip" size="1234" sha256="abcd">
    <name>A</name><version>1.0</version><line-id>L</line-id><nonce>na</nonce>
    <description>Desc</description><compat-code>cc</compat-code>
    <decode-path>@base/x</decode-path>
    <thumbprint include-root="yes"/>
    <define-symbolic-paths><symbolic-path id="@base"/><symbolic-path/></define-symbolic-paths>
    <features><feature name="CORE"/></features><features><feature name="EXTRA"/></features>
    <feature name="direct-ignored"/>
    <platforms><platform name="LINUX"/></platforms>
    <tags><tag name="rec"><release-group name="A"/><release-group name="B"/></tag><tag name="beta"/></tags>
    <supplement-ref src="sup" tag="rec" decode-path="./s"/>
    <supplement-ref src="sup2"/>
  </package-ref>
  <package-ref src="b.zip" size="1"/>
</suite>)");

    // `ParseSuite` leaves `filename` empty; `Repo::SyncSuite` fills it with the requested name.
    EXPECT_EQ(suite.filename, "");
    EXPECT_EQ(suite.name, "Base");
    EXPECT_EQ(suite.version, "1.2");
    EXPECT_EQ(suite.nonce, "n1");
    EXPECT_EQ(suite.marketingVersion, "2026.1");
    ASSERT_EQ(suite.platformDefs.size(), 1u);
    EXPECT_EQ(suite.platformDefs[0].name, "rhel");
    ASSERT_EQ(suite.packageRefs.size(), 2u);

    PackageRef expected;
    expected.src = "pkg/a.zip";
    expected.size = 1234;
    expected.sha256 = "abcd";
    expected.nonce = "na";
    expected.name = "A";
    expected.version = "1.0";
    expected.lineId = "L";
    expected.compatCode = "cc";
    expected.description = "Desc";
    expected.decodePath = "@base/x";
    expected.includeRoot = true;
    expected.symbolicPaths = {"@base", ""};
    expected.features = {"CORE", "EXTRA"};
    expected.platforms = {"LINUX"};
    expected.tags = {{"rec", {"A", "B"}}, {"beta", {}}};
    expected.supplementRefs = {{"sup", "rec", "./s", ""}, {"sup2", "", "", ""}};
    // `decode` is true here because the decode path is something other than `"."`.
    expected.decode = true;
    EXPECT_EQ(suite.packageRefs[0], expected);

    PackageRef plain;
    plain.src = "b.zip";
    plain.size = 1;
    EXPECT_EQ(suite.packageRefs[1], plain);
}

TEST(DocumentReadersTest, ElementTextsBooleansAndDecodePaths)
{
    // An element's text is its first child's text only. CDATA counts as text, a leading child
    // element gives `""`, text followed by CDATA keeps just the first piece, the first of
    // duplicate elements wins, and entities are decoded.
    EXPECT_EQ(RefOf("<name><![CDATA[cdata name]]></name>").name, "cdata name");
    EXPECT_EQ(RefOf("<name><b>x</b>y</name>").name, "");
    EXPECT_EQ(RefOf("<name>ab<![CDATA[cd]]></name>").name, "ab");
    EXPECT_EQ(RefOf("<name>first</name><name>second</name>").name, "first");
    EXPECT_EQ(RefOf("<name>a &amp; b &#65;</name>").name, "a & b A");

    // Only these four exact spellings are false. The comparison is case-sensitive, so `"False"`
    // and `"NO"` read as true. A missing `thumbprint` is false, and only the first `thumbprint` is
    // read.
    for (const char* value : {"false", "0", "no", ""})
    {
        EXPECT_FALSE(RefOf(std::string("<thumbprint include-root=\"") + value + "\"/>").includeRoot) << value;
    }
    for (const char* value : {"true", "1", "yes", "False", "NO"})
    {
        EXPECT_TRUE(RefOf(std::string("<thumbprint include-root=\"") + value + "\"/>").includeRoot) << value;
    }
    EXPECT_FALSE(RefOf("").includeRoot);
    EXPECT_FALSE(RefOf("<thumbprint include-root=\"no\"/><thumbprint include-root=\"yes\"/>").includeRoot);

    // A decode path that is absent, empty or only whitespace becomes `"."`, and `decode` stays
    // false whenever the path is `"."`.
    for (const char* inner : {"", "<decode-path/>", "<decode-path>   </decode-path>", "<decode-path>.</decode-path>"})
    {
        const auto ref = RefOf(inner);
        EXPECT_EQ(ref.decodePath, ".") << inner;
        EXPECT_FALSE(ref.decode) << inner;
    }
    EXPECT_TRUE(RefOf("<decode-path>./x</decode-path>").decode);
}

// `size` follows `std::stoull`. Leading whitespace is skipped and trailing text ignored (`"12kB"`
// gives 12). `"-1"` wraps to 2^64−1. A missing or empty attribute throws `invalid_argument` whose
// text is `"stoull"`, and a value above 2^64−1 throws `out_of_range`.
TEST(DocumentReadersTest, SizeIsReadLikeStoull)
{
    EXPECT_EQ(RefOf("", R"(size="12kB")").size, 12u);
    EXPECT_EQ(RefOf("", R"(size=" 7")").size, 7u);
    EXPECT_EQ(RefOf("", R"(size="-1")").size, 18446744073709551615u);
    EXPECT_THROW(RefOf("", R"(src="a")"), std::invalid_argument);
    EXPECT_THROW(RefOf("", R"(size="abc")"), std::invalid_argument);
    EXPECT_THROW(RefOf("", R"(size="99999999999999999999")"), std::out_of_range);
    EXPECT_EQ(TestSupport::ErrorText([] { RefOf("", R"(size="")"); }), "stoull");
}

// In a supplement, package-refs never get `decode` set, even with a non-`"."` decode path. The
// supplement's own `decodePath` is `"."`, and the `.999` fraction of its timestamp is dropped.
TEST(DocumentReadersTest, ReadsASupplementWithoutDecodeFlags)
{
    const Supplement supplement = ParseSupplement(R"(<supplement name="sup" timestamp="2024-05-01T10:20:30.999Z">
        <platform-def name="p"><platform eq="linux"/></platform-def>
        <package-ref src="s.zip" size="3"><decode-path>./x</decode-path><line-id>L</line-id></package-ref>
      </supplement>)");
    EXPECT_EQ(supplement.name, "sup");
    EXPECT_EQ(supplement.timestamp.time_since_epoch(), std::chrono::seconds(1714558830));
    EXPECT_EQ(supplement.decodePath, ".");
    ASSERT_EQ(supplement.platformDefs.size(), 1u);
    ASSERT_EQ(supplement.packageRefs.size(), 1u);
    EXPECT_EQ(supplement.packageRefs[0].decodePath, "./x");
    EXPECT_FALSE(supplement.packageRefs[0].decode);
}

// Parser failures carry the prefix `"Cannot parse suite XML: "` or `"Cannot parse supplement XML:
// "` followed by the XML library's message. A wrong root element gives `"Malformed …"`. A
// supplement without a timestamp fails with `"Invalid timestamp"`, and platform-def errors pass
// through unchanged.
TEST(DocumentReadersTest, DocumentErrors)
{
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[] { ParseSuite(""); }, "Cannot parse suite XML: No document element found"},
        {[] { ParseSuite("<suite><a></suite>"); }, "Cannot parse suite XML: Start-end tags mismatch"},
        {[] { ParseSuite("<suites/>"); }, "Malformed suite: root element is not <suite>"},
        {[] { ParseSuite("<supplement timestamp=\"2024-05-01T10:20:30Z\"/>"); },
         "Malformed suite: root element is not <suite>"},
        {[] { ParseSupplement("<supplement"); }, "Cannot parse supplement XML: Error parsing start element tag"},
        {[] { ParseSupplement("<suite/>"); }, "Malformed supplement: root element is not <supplement>"},
        {[] { ParseSupplement("<supplement name=\"s\"/>"); }, "Invalid timestamp"},
        {[] { ParseSuite("<suite><platform-def><platform eq=\"x\"/></platform-def></suite>"); },
         "Malformed platform-def: missing 'name' attribute in 'platform-def' element"},
    };
    for (const auto& [call, message] : cases)
    {
        EXPECT_EQ(TestSupport::ErrorText(call), message);
    }
}

TEST(DocumentReadersTest, BodyEndsAtTheFirstNulByte)
{
    // The explicit length 28 keeps the embedded NUL and the text after it in the string. The parse
    // still succeeds because reading stops at the first NUL, so the unclosed `<` is never seen.
    const std::string body("<suite name=\"cut\"/>\0garbage<", 28);
    EXPECT_EQ(ParseSuite(body).name, "cut");
    const Suite empty = ParseSuite("<suite/>");
    // Absent root attributes read as empty strings.
    EXPECT_TRUE(empty.name.empty() && empty.version.empty() && empty.nonce.empty() && empty.marketingVersion.empty());
}

// Only UTC with a capital `Z` and a fraction of 0, 3, 6 or 9 digits is accepted. Offsets, a space
// separator, lowercase `z`, four fraction digits, second 60, month 13 and trailing text all fail
// with the same message.
TEST(DocumentReadersTest, Timestamps)
{
    const std::int64_t expected = 1714558830;
    for (const char* text : {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30.999Z", "2024-05-01T10:20:30.123456Z",
                             "2024-05-01T10:20:30.123456789Z"})
    {
        EXPECT_EQ(SecondsOf(text), expected) << text;
    }
    EXPECT_EQ(SecondsOf("1970-01-01T00:00:00Z"), 0);
    for (const char* text : {"2024-05-01T10:20:30+00:00", "2024-05-01 10:20:30Z", "2024-05-01T10:20:30z",
                             "2024-05-01T10:20:30.1234Z", "2024-05-01T10:20:60Z", "2024-05-01T10:20:30.Zabc",
                             "2024-05-01T10:20:30.12xZ", "", "2024-05-01T10:20:30.123Zx",
                             "2024-13-01T10:20:30Z", "2024-05-01T10:20:30Zabcd",
                             // years the clock cannot hold
                             "1012-05-01T10:20:30.123456789Z", "9999-12-31T23:59:59Z", "2262-04-11T23:47:16.999Z"})
    {
        // The last three inputs are well-formed but lie outside the range the clock type can
        // represent, and they are rejected rather than wrapped.
        EXPECT_EQ(TestSupport::ErrorText([&] { ParseTimestamp(text); }), "Invalid timestamp") << text;
    }
}

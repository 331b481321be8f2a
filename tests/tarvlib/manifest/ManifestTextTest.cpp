/*
 * Tests stream extraction of ManifestText. A manifest is read through an istringstream, and the
 * tests check how its text is split into the signed body, the strong-signature section after it
 * and a trailing legacy PEM signature block. They also check which signature records survive, and
 * how over-long lines and a missing body are reported. Parse gathers three outcomes for each test:
 * the parsed text, any runtime_error message and the stream's fail state. A thrown error and a
 * failed stream are separate outcomes, so tests assert on both.
 */
#include "tarvlib/manifest/ManifestTextParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace tarvlib::manifest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace
{
    // Certificates in the parsed records are compared in exactly this form: marker lines around
    // the base64, with a final line feed.
    const std::string pemOf(const std::string& base64)
    {
        return "-----BEGIN CERTIFICATE-----\n" + base64 + "\n-----END CERTIFICATE-----\n";
    }

    struct Parsed
    {
        ManifestText text;
        bool failed = false;
        std::string error;
    };

    void Parse(const std::string& input, Parsed& parsed)
    {
        std::istringstream in(input);
        try
        {
            in >> parsed.text;
        }
        catch (const std::runtime_error& e)
        {
            parsed.error = e.what();
        }
        // Read after the catch, so the stream state is recorded whether or not extraction threw.
        parsed.failed = in.fail();
    }

    // One entry line and a sha256 line of 64 zeros; strongSpan must equal exactly this text.
    const std::string body = "\"a.txt\" 3 abc\n#sha256 " + std::string(64, '0') + "\n";
    // A "#sig" line gives digest name and signature; of the "#... cert" lines after it, the first
    // becomes the certificate and the others the intermediates, in order.
    const std::string strong = "#sig sha384 U0lH\n#... cert TEVBRg==\n#... cert SU5URVI=\n#... cert Uk9PVA==\n";
    // The signature's two base64 lines are joined into one, the first PEM is the certificate, the
    // "between" line is skipped and the second PEM becomes an intermediate.
    const std::string legacy = "-----BEGIN SIGNATURE-----\nTEVH\nQUNZ\n-----END SIGNATURE-----\n" +
                               pemOf("TDE=") + "between\n" + pemOf("TDI=");
} // namespace

TEST(ManifestTextTest, SplitsBodyStrongSectionAndLegacyBlock)
{
    Parsed parsed;
    Parse(body + strong + "# kept comment\n" + legacy, parsed);
    ASSERT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.failed);
    const ManifestText& text = parsed.text;
    // The legacy block is cut from text, while the comment line before it is kept.
    EXPECT_EQ(text.text, body + strong + "# kept comment\n");
    EXPECT_EQ(text.strongSpan, body);
    // legacySpan covers all kept text, strong section included.
    EXPECT_EQ(text.legacySpan, text.text);
    // Equal data pointers show strongSpan is a view into text's own buffer, so it must not outlive
    // text.
    EXPECT_EQ(text.strongSpan.data(), text.text.data());

    ASSERT_THAT(text.strongSignatures, SizeIs(1));
    EXPECT_EQ(text.strongSignatures[0].algorithm, tarvlib::crypto::Sha384);
    EXPECT_EQ(text.strongSignatures[0].signature, "U0lH");
    EXPECT_EQ(text.strongSignatures[0].certificate, pemOf("TEVBRg=="));
    EXPECT_THAT(text.strongSignatures[0].intermediates, ElementsAre(pemOf("SU5URVI="), pemOf("Uk9PVA==")));

    ASSERT_THAT(text.legacySignatures, SizeIs(1));
    EXPECT_EQ(text.legacySignatures[0].algorithm, tarvlib::crypto::Sha1);
    EXPECT_EQ(text.legacySignatures[0].signature, "TEVHQUNZ");
    EXPECT_EQ(text.legacySignatures[0].certificate, pemOf("TDE="));
    EXPECT_THAT(text.legacySignatures[0].intermediates, ElementsAre(pemOf("TDI=")));
}

TEST(ManifestTextTest, RecordsAreKeptOnlyWhenComplete)
{
    struct Row
    {
        std::string name;
        std::string input;
        std::size_t strongRecords;
        std::size_t legacyRecords;
    };
    // Each row gives the record counts expected; incomplete or unrecognised records are dropped
    // silently, so every row also expects no error.
    const Row rows[] = {
        { "two strong records", body + strong + "#sig sha3-384 QQ==\n#... cert Qg==\n", 2, 0 },
        { "unknown digest name", body + "#sig sha512 U0lH\n#... cert TEVBRg==\n#... cert SU5U\n", 0, 0 },
        { "no certificate line", body + "#sig sha384 U0lH\n", 0, 0 },
        { "certificate named otherwise", body + "#sig sha384 U0lH\n#... crt TEVBRg==\n", 0, 0 },
        { "certificate lines in the body", "#... cert TEVBRg==\n" + body, 0, 0 },
        { "legacy without end marker", body + "-----BEGIN SIGNATURE-----\nTEVH\n" + pemOf("TDE="), 0, 0 },
        { "legacy without certificate", body + "-----BEGIN SIGNATURE-----\nTEVH\n-----END SIGNATURE-----\n", 0, 0 },
        { "legacy after body only", body + legacy, 0, 1 },
        { "CR LF lines", "\"a\" 1 0\r\n#sig sha384 U0lH\r\n#... cert TEVBRg==\r\n", 0, 0 },
        { "marker with a trailing blank", body + "-----BEGIN SIGNATURE----- \nTEVH\n", 0, 0 },
    };
    for (const auto& row : rows)
    {
        Parsed parsed;
        Parse(row.input, parsed);
        EXPECT_EQ(parsed.error, "") << row.name;
        EXPECT_THAT(parsed.text.strongSignatures, SizeIs(row.strongRecords)) << row.name;
        EXPECT_THAT(parsed.text.legacySignatures, SizeIs(row.legacyRecords)) << row.name;
    }
}

TEST(ManifestTextTest, LineLimitsAndMissingBody)
{
    // 65535 characters is the longest accepted line: "#" plus 65534 x's comes to exactly that
    // before the line feed.
    const std::string longest(65535, 'x');
    Parsed accepted;
    Parse(body + "#" + longest.substr(1) + "\n", accepted);
    EXPECT_EQ(accepted.error, "");
    EXPECT_FALSE(accepted.failed);

    Parsed tooLong;
    // One more character makes 65536. Extraction stops there with failbit set and no exception,
    // text keeps only the body, and the strong section after the long line is lost.
    Parse(body + longest + "y\n" + strong, tooLong);
    EXPECT_EQ(tooLong.error, "");
    EXPECT_TRUE(tooLong.failed);
    EXPECT_EQ(tooLong.text.text, body);

    Parsed firstTooLong;
    // When the very first line is too long no body exists, and that case throws.
    Parse(longest + "y\n", firstTooLong);
    EXPECT_EQ(firstTooLong.error, "Manifest file missing body");

    Parsed noLineFeed;
    // A last line without a line feed fails the stream, yet it is still kept in text with a line
    // feed added.
    Parse(body + "\"b\" 1 0", noLineFeed);
    EXPECT_EQ(noLineFeed.error, "");
    EXPECT_TRUE(noLineFeed.failed);
    EXPECT_EQ(noLineFeed.text.text, body + "\"b\" 1 0\n");

    // Empty input, a legacy block alone and a lone begin marker all leave no body and throw.
    for (const std::string& input : { std::string(), legacy, std::string("-----BEGIN SIGNATURE-----\n") })
    {
        Parsed parsed;
        Parse(input, parsed);
        EXPECT_EQ(parsed.error, "Manifest file missing body") << input;
    }

    // A body of strong-signature lines only is still a body of zero length but not empty text.
    Parsed onlyStrong;
    Parse(strong, onlyStrong);
    EXPECT_EQ(onlyStrong.error, "");
    // The "#sig" line starts the strong section at once, so the body span is empty and no error is
    // raised.
    EXPECT_EQ(onlyStrong.text.strongSpan, "");
}

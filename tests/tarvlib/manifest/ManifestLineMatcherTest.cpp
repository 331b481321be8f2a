// std::regex (used here only as the reference on short lines) makes GCC 12 warn inside
// std::function at this optimisation level; the warning is in the library, not in this file.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "tarvlib/manifest/ManifestLineMatcher.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace tarvlib::manifest;

namespace
{
    // The reference patterns; only ever run on short lines here.
    const std::regex digestPattern("#(sha256|sha384|sha3-256|sha3-384) ([a-f0-9]{64,})");
    // The signature and certificate patterns need a trailing newline, so the test appends one
    // before running them.
    const std::regex strongPattern("#sig ([-\\w]+) ([A-Za-z0-9/+=]+)\n");
    const std::regex certificatePattern("#\\.\\.\\. ([-\\w]+) ([A-Za-z0-9/+=]+)\n");

    std::string Groups(const std::optional<ManifestLineMatch>& match)
    {
        // Renders a matcher result as name|value, or no match, so it compares directly with the
        // regex groups.
        return match ? std::string(match->name) + "|" + std::string(match->value) : "no match";
    }

    std::string Groups(const std::string& line, const std::regex& pattern)
    {
        std::smatch match;
        // regex_match must cover the whole line; groups 1 and 2 are the name and value.
        return std::regex_match(line, match, pattern) ? match[1].str() + "|" + match[2].str() : "no match";
    }
} // namespace

TEST(ManifestLineMatcherTest, AcceptsExactlyWhatThePatternsAccept)
{
    const std::string hex64(64, 'a');
    // Cases cover each accepted digest name, rejected names, short or uppercase hex, doubled or
    // trailing spaces, CR, bytes outside ASCII, bad base64 characters and empty lines.
    const std::vector<std::string> lines = {
        "#sha256 " + hex64, "#sha384 " + hex64 + "0123", "#sha3-256 " + hex64, "#sha3-384 " + hex64,
        "#sha1 " + hex64, "#md5 " + hex64, "#sha256 " + hex64.substr(1), "#sha256 " + hex64 + "A",
        "#sha256  " + hex64, "#sha256 " + hex64 + " ", "#SHA256 " + hex64, "sha256 " + hex64, "#sha256" + hex64,
        "#sig sha384 abc+/=", "#sig sha3-384 QUJD", "#sig sha_1-x A", "#sig sha384 ", "#sig  sha384 abc",
        "#sig sha384 ab c", "#sig sha384 ab\r", "#sig sha\xC3\xA9 abc", "#sig sha384 abc!", "#sig  abc", "#sig",
        "#... cert QUJD+/==", "#... other QUJD", "#... cert", "#...  cert QUJD", "#.. cert QUJD", "#x.. cert QUJD",
        "#... cert QU JD", "", "#", "# ",
    };
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line);
        EXPECT_EQ(Groups(MatchDigestLine(line)), Groups(line, digestPattern));
        // The matchers take lines without their newline, unlike the reference patterns.
        EXPECT_EQ(Groups(MatchStrongSignatureLine(line)), Groups(line + "\n", strongPattern));
        EXPECT_EQ(Groups(MatchCertificateLine(line)), Groups(line + "\n", certificatePattern));
    }
}

TEST(ManifestLineMatcherTest, HandlesTheLongestLinesWithoutRecursion)
{
    // 12 is the length of the #sig sha384 prefix, so the line is exactly 65,535 characters; lines
    // this long are checked against the matchers only, not std::regex.
    const std::string longSignature = "#sig sha384 " + std::string(65535 - 12, 'A');
    EXPECT_TRUE(MatchStrongSignatureLine(longSignature));
    const std::string longCertificate = "#... cert " + std::string(65535 - 10, 'B');
    EXPECT_TRUE(MatchCertificateLine(longCertificate));
    const std::string longDigest = "#sha256 " + std::string(65535 - 8, 'f');
    EXPECT_TRUE(MatchDigestLine(longDigest));
    // One g, outside lowercase hex, makes the whole digest line fail.
    EXPECT_FALSE(MatchDigestLine(longDigest + "g"));
}

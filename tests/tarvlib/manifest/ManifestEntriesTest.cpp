/*
 * Tests read manifest bodies through stream extraction into a vector of ManifestEntry. An entry
 * line holds a quoted path, a decimal size and a sha1 hex digest; #name digest lines after it fill
 * in more digests and algorithm bits, and other # lines are skipped. Any syntax error sets the
 * stream's fail bit and leaves the vector unchanged.
 */
#include "tarvlib/manifest/ManifestEntriesReader.h"

#include "tarvlib/crypto/DigestAlgorithm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace tarvlib::manifest;
using namespace tarvlib::crypto;
using ::testing::SizeIs;

namespace
{
    const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const std::string hexA(64, 'a');
    const std::string hexB(96, 'b');

    bool Read(const std::string& text, std::vector<ManifestEntry>& entries)
    {
        // Success means the stream did not fail; the vector holds whatever extraction left.
        std::istringstream in(text);
        in >> entries;
        return !in.fail();
    }
} // namespace

TEST(ManifestEntriesTest, ReadsEntriesWithTheirDigestLines)
{
    // Quoted paths may contain spaces and backslashes, kept exactly as written.
    const std::string text = "#sha256 " + hexA + "\n"            // before any entry: ignored
                             "\"dir\\sub file.txt\" 3 " + sha1 + "\n"
                             "#sha256 " + std::string(64, 'c') + "\n"
                             "#sha256 " + hexA + "\n"            // the later value wins
                             "#sha3-384 " + hexB + "\n"
                             "#sha1 " + hexA + "\n"              // no field for sha1 lines
                             "# comment\n"
                             "\"\" 0 \n";                        // empty path, no digits
    std::vector<ManifestEntry> entries;
    ASSERT_TRUE(Read(text, entries));
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0].writtenPath, "dir\\sub file.txt");
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_EQ(entries[0].sha1, sha1);
    EXPECT_EQ(entries[0].sha256, hexA);
    EXPECT_EQ(entries[0].sha3_384, hexB);
    // Each digest kind seen sets its bit; Sha1 comes from the entry line itself, even when its
    // digest is empty.
    EXPECT_EQ(entries[0].algorithms, Sha1 | Sha256 | Sha3_384);
    EXPECT_EQ(entries[1].writtenPath, "");
    EXPECT_EQ(entries[1].sha1, "");
    EXPECT_EQ(entries[1].algorithms, Sha1);
}

TEST(ManifestEntriesTest, BadSyntaxFailsTheStreamAndKeepsTheOutput)
{
    const std::string good = "\"a\" 1 " + sha1 + "\n";
    // Each row follows one good entry and fails the whole read: bad path characters, uppercase
    // hex, extra spaces, a non-numeric or overflowing size, a missing newline or quote, a stray
    // line, or an overlong comment.
    const std::string rows[] = {
        "\n",
        " \"a\" 1 0\n",
        "\"a:b\" 1 0\n",
        "\"a\tb\" 1 0\n",
        "\"a\xC3\xA9\" 1 0\n",
        "\"a\" 1 A9\n",
        "\"a\"  1 0\n",
        "\"a\" 1 0 \n",
        "\"a\" x 0\n",
        "\"a\" 1 0",
        "\"a 1 0\n",
        "\"a\" 18446744073709551616 0\n",
        "x\n",
        "#" + std::string(65536, 'x') + "\n",
    };
    for (const auto& row : rows)
    {
        // Starting with one element shows a failed read neither adds the good entry nor clears the
        // vector.
        std::vector<ManifestEntry> entries(1);
        EXPECT_FALSE(Read(good + row, entries)) << row.substr(0, 40);
        EXPECT_THAT(entries, SizeIs(1)) << row.substr(0, 40);
    }
    std::vector<ManifestEntry> entries;
    // A comment line of 65,535 characters in all is the longest accepted.
    EXPECT_TRUE(Read(good + "#" + std::string(65534, 'x') + "\n", entries));
    // Empty input succeeds and replaces the earlier contents with no entries.
    EXPECT_TRUE(Read("", entries));
    EXPECT_THAT(entries, SizeIs(0));
}

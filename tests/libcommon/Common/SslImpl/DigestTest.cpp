/*
 * Checks calculateDigest against known MD5 and SHA-256 values and pins the numeric value of each
 * Digest kind. It also checks that an unknown kind is rejected. Finally, on 100000 bytes of binary
 * data written to a temporary file, both digests must agree with the system md5sum and sha256sum
 * tools.
 */
#include "Common/SslImpl/Digest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Common::SslImpl;

namespace
{
    // The digest the coreutils tool prints for the file (first word of its output).
    std::string toolDigest(const std::string& tool, const std::string& path)
    {
        const auto outcome = TestSupport::runProgram(tool, { path });
        // The tool prints the hex digest, then a space and the file name, so the text before the
        // first space is the digest alone.
        return outcome.out.substr(0, outcome.out.find(' '));
    }
} // namespace

TEST(CalculateDigest, KindZeroIsMd5AndKindOneSha256InLowerCaseHex)
{
    EXPECT_EQ(calculateDigest(md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(calculateDigest(sha256, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The cast to 1 pins sha256's numeric value, so a kind stored as a number keeps its meaning.
    EXPECT_EQ(calculateDigest(static_cast<Digest>(1), "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Any value outside the known kinds throws invalid_argument instead of falling back to a
    // default.
    EXPECT_THROW(calculateDigest(static_cast<Digest>(7), "abc"), std::invalid_argument);
}

TEST(CalculateDigest, AgreesWithCoreutilsOnBinaryData)
{
    TestSupport::TempDir dir;
    std::string data;
    for (int i = 0; i < 100000; ++i)
    {
        // Masking to the low byte gives values from 0 to 255, with zero at i = 0. The data
        // therefore holds NULs and non-text bytes that must be hashed exactly.
        data += static_cast<char>((i * 7919) & 0xFF);
    }
    const auto path = dir.writeFile("data.bin", data);
    EXPECT_EQ(calculateDigest(md5, data), toolDigest("/usr/bin/md5sum", path));
    EXPECT_EQ(calculateDigest(sha256, data), toolDigest("/usr/bin/sha256sum", path));
}

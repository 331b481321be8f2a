/*
 * Checks Base64::Encode and Decode against fixed vectors, against the system base64 tool over all
 * 256 byte values, and on malformed input. Bad input must throw Base64Exception.
 */
#include "Common/ObfuscationImpl/Base64.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using Common::ObfuscationImpl::Base64;
using Common::ObfuscationImpl::Base64Exception;

TEST(Base64, EncodesAndDecodesTheRfcVectors)
{
    // Shows each padding case: 1, 2 and 0 leftover input bytes give "==", "=" and no padding.
    const std::pair<std::string, std::string> vectors[] = {
        { "", "" },         { "f", "Zg==" },         { "fo", "Zm8=" },         { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { "user:pass", "dXNlcjpwYXNz" },
    };
    for (const auto& [plain, encoded] : vectors)
    {
        EXPECT_EQ(Base64::Encode(plain), encoded);
        EXPECT_EQ(Base64::Decode(encoded), plain);
    }
}

TEST(Base64, RoundTripsEveryByteAndAgreesWithCoreutils)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
    {
        bytes += static_cast<char>(i);
    }
    TestSupport::TempDir dir;
    // The -w0 option turns off line wrapping, so the tool's output is one unbroken line to compare
    // with Encode.
    const auto outcome = TestSupport::runProgram("/usr/bin/base64", { "-w0", dir.writeFile("bytes", bytes) });
    EXPECT_EQ(Base64::Encode(bytes), outcome.out);
    EXPECT_EQ(Base64::Decode(outcome.out), bytes);
}

TEST(Base64, DecodeSkipsWhiteSpaceAndRefusesAnythingElse)
{
    EXPECT_EQ(Base64::Decode("Zm9v\r\nYmFy\n"), "foobar");
    // Three characters carry exactly two bytes, so missing padding can be inferred.
    EXPECT_EQ(Base64::Decode("Zm8"), "fo");  // padding left out
    // In order: a character outside the alphabet, a lone leftover character, data after padding,
    // too much padding, the URL-safe '-', and padding in the middle.
    for (const std::string bad : { "Zm9v!", "Zm9vY", "Zg=x", "Zg===", "Zm8-", "Z=g=" })
    {
        EXPECT_THROW(Base64::Decode(bad), Base64Exception) << bad;
    }
}

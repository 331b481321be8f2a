/*
 * Checks DecodeBody on bodies that the fixture compressed with LZMA and encrypted with AES through
 * 7-Zip. It covers a round trip under the signed-file body password, refusal of a wrong password,
 * and errors rather than crashes on truncated or damaged input. It also covers the LZMA memory
 * limit and the guards of the stream layers.
 */
#include "tarvlib/vesk3/mzutil/BodyDecoding.h"
#include "tarvlib/vesk3/mzutil/SignedFileBodyPassword.h"

#include "tests/support/ScopedLzmaMemoryLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/signedfile/SignedFileFixture.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <gsl/narrow>

using namespace tarvlib::vesk3;

namespace
{
    // Compressible enough that 7-Zip keeps LZMA instead of falling back to storing.
    std::string Document(int entries)
    {
        std::string text = "<supplement>";
        for (int i = 0; i < entries; ++i)
        {
            text += "<package-ref src=\"p" + std::to_string(i) + ".zip\" size=\"1\"/>";
        }
        return text + "</supplement>";
    }
} // namespace

TEST(BodyDecodingTest, DecodesWhatSevenZipEncryptedAndRefusesOtherPasswords)
{
    TestSupport::TempDir work;
    // Each reference is at least 35 bytes, so 3000 of them make over 100 KB, beyond a single 64
    // KiB read.
    const std::string plain = Document(3000); // more than one 64 KiB read
    EXPECT_EQ(mzutil::DecodeBody(TestSupport::MakeEncryptedBody(plain, SignedFileBodyPassword(), work.str())), plain);

    const std::string wrongPassword = TestSupport::MakeEncryptedBody(plain, "not-the-password", work.str());
    try
    {
        mzutil::DecodeBody(wrongPassword);
        FAIL();
    }
    catch (const std::system_error& e)
    {
        // A wrong password is refused as a system_error raised when the AES stream is opened.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to open AES stream: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(SignedFileBodyPassword(), "Qw7pLm2Rx9TzK4vNc8HbYe3J");
}

TEST(BodyDecodingTest, ShortOrDamagedBodiesFailCleanly)
{
    TestSupport::TempDir work;
    const std::string plain = Document(100);
    const std::string body = TestSupport::MakeEncryptedBody(plain, SignedFileBodyPassword(), work.str());
    // Every prefix here, from empty up to 30 bytes, must end in a system_error rather than a
    // result.
    for (const std::size_t length : {std::size_t{0}, std::size_t{17}, std::size_t{18}, std::size_t{27}, std::size_t{30}})
    {
        EXPECT_THROW(mzutil::DecodeBody(body.substr(0, length)), std::system_error) << length;
    }
    // The authentication code is not checked by the decoder (the signature is), but damaged
    // data must end in an error or a result, never in a crash or a hang.
    std::string damaged = body;
    // Flipping bits at byte 40 alters the encrypted data; either outcome passes, so only a crash,
    // a hang or another exception type fails the test.
    damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
    try
    {
        (void)mzutil::DecodeBody(damaged);
    }
    catch (const std::system_error&)
    {
    }
}

TEST(BodyDecodingTest, TheLzmaMemoryLimitHoldsForBodies)
{
    TestSupport::TempDir work;
    const std::string plain = Document(100);
    const std::string body = TestSupport::MakeEncryptedBody(plain, SignedFileBodyPassword(), work.str());
    {
        // Far below what any LZMA decoder needs.
        TestSupport::ScopedLzmaMemoryLimit limit(16 << 10);
        // With the limit at 16 KiB decoding fails with a memory-limit error; once the scope ends
        // the limit is lifted and the same body decodes.
        const std::string error = TestSupport::ErrorText([&] { mzutil::DecodeBody(body); });
        EXPECT_EQ(error.rfind("Error expanding vesk3 xml file: Memory limit error", 0), 0U) << error;
    }
    EXPECT_EQ(mzutil::DecodeBody(body), plain);
}

TEST(BodyDecodingTest, StreamLayersRefuseUnknownMethodsAndHugeReads)
{
    EXPECT_EQ(TestSupport::ErrorText([] { mzutil::CompressedEncryptedDataStreamLayers layers("pw", 8); }),
              "Internal error: unsupported compression algorithm 8");
    TestSupport::TempDir work;
    const std::string plain = Document(100);
    const std::string body = TestSupport::MakeEncryptedBody(plain, SignedFileBodyPassword(), work.str());
    mzutil::CompressedEncryptedDataDecoder decoder(body, SignedFileBodyPassword(), 14);
    char buffer[4];
    // A count of 2^31 does not fit the narrower type the decoder converts it to, so gsl::narrow
    // throws; the full read that follows still returns the whole document.
    EXPECT_THROW(decoder.Read(buffer, std::size_t{1} << 31), gsl::narrowing_error);
    EXPECT_EQ(mzutil::ReadAll(decoder), plain);
}

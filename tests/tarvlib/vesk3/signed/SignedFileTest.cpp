/*
 * Builds signed files byte by byte and checks ParseSignedFile, ReadSignedFileUnverified and
 * DerToPem on them. A file is "VSK3", then a 4-byte encoding, then a 4-byte signature offset, then
 * the body. After the offset come records. Each record is a 4-byte length and a 2-byte algorithm,
 * followed by a signature, a certificate and zero or more intermediates, each with a 2-byte length
 * in front. All integers are little-endian. The helpers compute the lengths and the offset, so
 * each test changes only the part it wants to break.
 */
#include "tarvlib/vesk3/SignedFile.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace tarvlib::vesk3;

namespace
{
    // Writes the low byte first, and any bits above 16 are cut off. For example, 300 (0x012c)
    // gives the bytes 0x2c, 0x01.
    std::string U16(std::size_t value)
    {
        return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
    }

    // The low half goes first, then the high half, which gives 4 little-endian bytes.
    std::string U32(std::size_t value)
    {
        return U16(value & 0xffff) + U16(value >> 16);
    }

    // For example, "s1" becomes 02 00 's' '1'. Any length above 0xffff would be cut off by U16.
    std::string Counted16(const std::string& bytes)
    {
        return U16(bytes.size()) + bytes;
    }

    // The record's length prefix counts only the inner bytes. For Record(8, "sig", "cert") with
    // the default intermediate "inter", the inner part is 2+5+6+7=20 bytes, so the record is 24
    // bytes in all.
    std::string Record(unsigned algorithm, const std::string& signature, const std::string& certificate,
                       const std::vector<std::string>& intermediates = {"inter"})
    {
        std::string inner = U16(algorithm) + Counted16(signature) + Counted16(certificate);
        for (const auto& intermediate : intermediates)
        {
            inner += Counted16(intermediate);
        }
        return U32(inner.size()) + inner;
    }

    // A header for `body` whose signature offset points right after it, then the records.
    std::string File(const std::string& body, const std::string& records, unsigned encoding = 0)
    {
        // The 12 bytes are magic 4 + encoding 4 + offset 4, so the offset points just past the
        // body. For body "b" the offset is 13.
        return "VSK3" + U32(encoding) + U32(12 + body.size()) + body + records;
    }

    const std::string kGoodRecord = Record(8, "sig", "cert");

    std::string Pem(const std::string& der)
    {
        return DerToPem(der.size(), der.data());
    }
} // namespace

TEST(SignedFileTest, SplitsContentAndRecords)
{
    const std::string body = "<suite/>";
    // Algorithm 64 sits between two valid records; it is skipped without an error, and parsing
    // goes on to the record after it.
    const std::string file =
        File(body, Record(8, "s1", "c1", {"i1", "i2"}) + Record(64, "s2", "c2") + Record(32, "s3", "c3", {}), 0);
    std::uint32_t encoding = 7;
    // The encoding argument is an out parameter: it starts at 7 and is overwritten with the file's
    // 0.
    const SignedFile parsed = ParseSignedFile(file, encoding);
    EXPECT_EQ(encoding, 0u);
    // Content keeps the header together with the body, which is every byte before the signature
    // offset. The unverified read returns only the body.
    EXPECT_EQ(parsed.content, file.substr(0, 12 + body.size()));
    ASSERT_EQ(parsed.records.size(), 2u) << "the record of the unknown algorithm 64 is dropped";
    EXPECT_EQ(parsed.records[0].algorithm, 8);
    // The signature comes back base64-encoded, while the certificate and intermediates come back
    // as PEM text.
    EXPECT_EQ(parsed.records[0].signature, "czE=");
    EXPECT_EQ(parsed.records[0].certificate, Pem("c1"));
    EXPECT_EQ(parsed.records[0].intermediates, (std::vector<std::string>{Pem("i1"), Pem("i2")}));
    EXPECT_EQ(parsed.records[1].algorithm, 32);
    EXPECT_TRUE(parsed.records[1].intermediates.empty());

    EXPECT_EQ(ReadSignedFileUnverified(file), body);
    EXPECT_EQ(ReadSignedFileUnverified(File("", kGoodRecord)), "") << "a signature offset of 12 gives an empty body";
}

TEST(SignedFileTest, FormatErrors)
{
    struct Case
    {
        std::string name;
        std::string file;
        std::string message;
    };
    // The magic and an encoding of 0 without an offset; each case adds its own offset.
    const std::string header = "VSK3" + U32(0);
    const std::vector<Case> cases{
        {"11 bytes", std::string("VSK3\0\0\0\0\x0c\0\0", 11), "Format error: not an VESK file"},
        {"reversed magic", "3KSV" + U32(0) + U32(12) + kGoodRecord, "Format error: not an VESK file"},
        {"encoding 2", "VSK3" + U32(2) + U32(12) + kGoodRecord, "Format error: invalid encoding"},
        {"offset 11", header + U32(11) + kGoodRecord, "Format error: signature offset is out of bounds"},
        {"offset at the end", header + U32(14) + "ab", "Format error: signature offset is out of bounds"},
        {"three stray bytes", File("b", kGoodRecord + "xyz"), "Format error: cannot extract 4 bytes, only 3 available"},
        {"record longer than the file", File("b", U32(100) + "abc"), "Format error: cannot extract 100 bytes of data"},
        {"record length 0", File("b", U32(0) + kGoodRecord), "Invalid unpack_sig arguments"},
        {"record ends after the algorithm", File("b", U32(2) + U16(8)), "Invalid UnpackCountedString arguments"},
        {"record ends after the signature", File("b", U32(5) + U16(8) + Counted16("s")),
         "Invalid UnpackCountedString arguments"},
        {"signature past the record", File("b", U32(4) + U16(8) + U16(9)),
         "Format error: cannot extract 9 bytes of data"},
        {"empty signature", File("b", Record(8, "", "cert")), "Format error: empty signature"},
        {"empty certificate", File("b", Record(8, "sig", "")), "Format error: empty signing certificate"},
        {"empty intermediate", File("b", Record(8, "sig", "cert", {"i", ""})),
         "Format error: empty intermediate certificate"},
        {"one byte after the intermediates", File("b", [] {
             // After "s" and "c" a single byte remains, too short for the next intermediate's
             // 2-byte length.
             const std::string inner = U16(8) + Counted16("s") + Counted16("c") + "x";
             return U32(inner.size()) + inner;
         }()),
         "Format error: cannot extract 2 bytes, only 1 available"},
    };
    for (const auto& c : cases)
    {
        std::uint32_t encoding = 0;
        EXPECT_EQ(TestSupport::ErrorText([&] { ParseSignedFile(c.file, encoding); }), c.message) << c.name;
    }
    std::uint32_t encoding = 0;
    EXPECT_THROW(ParseSignedFile(File("b", U32(0)), encoding), std::invalid_argument);
    EXPECT_THROW(ParseSignedFile(File("b", kGoodRecord + "x"), encoding), std::runtime_error);
}

// With encoding 1 the body is read through an AES layer. An empty body makes opening it throw
// std::system_error, and only the message prefix is checked.
TEST(SignedFileTest, EmptyEncodedBodyFailsToOpenTheAesLayer)
{
    const std::string file = File("", kGoodRecord, 1);
    try
    {
        ReadSignedFileUnverified(file);
        FAIL();
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to open AES stream: ", 0), 0u) << e.what();
    }
}

TEST(SignedFileTest, DerToPemWritesOneUnwrappedLine)
{
    // 600 divides by 3, so the base64 has no padding: 600/3*4 = 800 characters. This is why
    // EVP_DecodeBlock's count matches exactly 600.
    const std::string der(600, '\x5a');
    const std::string pem = DerToPem(der.size(), der.data());
    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    const std::string end = "\n-----END CERTIFICATE-----";
    ASSERT_EQ(pem.rfind(begin, 0), 0u);
    ASSERT_TRUE(pem.ends_with(end));
    const std::string base64 = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
    EXPECT_EQ(base64.size(), 800u);
    // All 800 characters stay on one line between the BEGIN and END lines, without wrapping.
    EXPECT_EQ(base64.find('\n'), std::string::npos);
    std::string decoded(600, '\0');
    EXPECT_EQ(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                              reinterpret_cast<const unsigned char*>(base64.data()), 800),
              600);
    EXPECT_EQ(decoded, der);
}

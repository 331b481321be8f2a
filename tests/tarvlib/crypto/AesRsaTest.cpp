#include "tarvlib/crypto/Aes256Cbc.h"
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/crypto/RsaPrivateKey.h"
#include "tarvlib/crypto/RsaPublicKey.h"
#include "tarvlib/crypto/X509Certificate.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace CryptoTest;
using namespace tarvlib::crypto;
using TestSupport::ReadBinaryFile;
using TestSupport::RunToolOrThrow;
using TestSupport::ShellQuote;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    Aes256Key Key()
    {
        Aes256Key key{};
        for (std::size_t i = 0; i < key.size(); ++i)
        {
            key[i] = static_cast<std::uint8_t>(i * 11 + 3);
        }
        return key;
    }

    Aes256Iv Iv()
    {
        Aes256Iv iv{};
        for (std::size_t i = 0; i < iv.size(); ++i)
        {
            iv[i] = static_cast<std::uint8_t>(0xF0 - i);
        }
        return iv;
    }

    std::string Hex(const auto& bytes) { return HexEncode(bytes.size(), bytes.data()); }

    std::string OpensslEnc(const TestSupport::TempDir& dir, const std::string& input, bool decrypt)
    {
        const std::string in = dir.writeFile("enc.in", input);
        const std::string out = dir / "enc.out";
        RunToolOrThrow("openssl enc -aes-256-cbc " + std::string(decrypt ? "-d" : "-e") + " -K " + Hex(Key()) +
                       " -iv " + Hex(Iv()) + " -in " + ShellQuote(in) + " -out " + ShellQuote(out));
        return ReadBinaryFile(out);
    }
} // namespace

TEST(Aes256CbcTest, SizesRoundTripAndOpensslAgreement)
{
    TestSupport::TempDir dir;
    for (const std::size_t length : { 0u, 1u, 15u, 16u, 17u, 1000u })
    {
        std::string plain(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
        {
            plain[i] = static_cast<char>(i * 13);
        }
        const std::string cipher = Aes256CbcEncrypt(plain, Key(), Iv());
        EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(cipher, OpensslEnc(dir, plain, false)) << length;
        EXPECT_EQ(Aes256CbcDecrypt(cipher, Key(), Iv()), plain) << length;
        EXPECT_EQ(Aes256CbcDecrypt(cipher.size(), cipher.data(), Key(), Iv()), plain);
        EXPECT_EQ(Aes256CbcEncrypt(plain.size(), plain.data(), Key(), Iv()), cipher);
    }
    const std::string fromOpenssl = OpensslEnc(dir, "made by the openssl tool", false);
    EXPECT_EQ(Aes256CbcDecrypt(fromOpenssl, Key(), Iv()), "made by the openssl tool");
}

TEST(Aes256CbcTest, DecryptionFailuresNameTheFinalStep)
{
    EXPECT_THAT(ErrorText([] { Aes256CbcDecrypt(std::string(15, 'x'), Key(), Iv()); }),
                StartsWith("EVP_DecryptFinal_ex failed: error:"));
    EXPECT_THAT(ErrorText([] { Aes256CbcDecrypt("", Key(), Iv()); }), StartsWith("EVP_DecryptFinal_ex failed: "));

    const std::string cipher = Aes256CbcEncrypt("sixteen byte msg and more", Key(), Iv());
    Aes256Key wrong = Key();
    wrong[0] ^= 1;
    EXPECT_THAT(ErrorText([&] { Aes256CbcDecrypt(cipher, wrong, Iv()); }), HasSubstr("bad decrypt"));
}

TEST(RsaPrivateKeyTest, ReadsPkcs1AndPkcs8AndDecryptsWhatOpensslEncrypted)
{
    TestSupport::TempDir dir;
    const auto leaf = Pki().credential("leaf-rsa");
    const std::string pkcs8 = leaf.keyPem();
    const std::string pkcs1 = RunToolOrThrow("openssl pkey -traditional -in " + ShellQuote(leaf.keyPath));
    ASSERT_THAT(pkcs1, HasSubstr("BEGIN RSA PRIVATE KEY"));
    ASSERT_THAT(pkcs8, HasSubstr("BEGIN PRIVATE KEY"));

    const std::string secret(48, '\x5A');
    const std::string in = dir.writeFile("secret", secret);
    const std::string wrapped = dir / "wrapped";
    RunToolOrThrow("openssl pkeyutl -encrypt -certin -inkey " + ShellQuote(leaf.certPath) +
                   " -pkeyopt rsa_padding_mode:pkcs1 -in " + ShellQuote(in) + " -out " + ShellQuote(wrapped));
    const std::string wrappedBytes = ReadBinaryFile(wrapped);

    for (const std::string& pem : { pkcs1, pkcs8 })
    {
        const RsaPrivateKey key(pem);
        EXPECT_EQ(key.decrypt(wrappedBytes), secret);
        EXPECT_EQ(key.decrypt(wrappedBytes.size(), wrappedBytes.data()), secret);
    }

    const RsaPrivateKey otherKey(Pki().credential("leaf-rsa3072").keyPem());
    EXPECT_THAT(ErrorText([&] { otherKey.decrypt(wrappedBytes); }), StartsWith("RSA_private_decrypt failed: error:"));
    EXPECT_THAT(ErrorText([] { RsaPrivateKey key(Pki().credential("leaf-ec256").keyPem()); }),
                StartsWith("PEM_read_bio_RSAPrivateKey failed: error:"));
    EXPECT_THAT(ErrorText([] { RsaPrivateKey key("not a key"); }), StartsWith("PEM_read_bio_RSAPrivateKey failed: "));
}

TEST(RsaPrivateKeyTest, EncryptedKeyIsRefusedWithoutAPrompt)
{
    const auto leaf = Pki().credential("leaf-rsa");
    const std::string encrypted = RunToolOrThrow("openssl pkey -aes256 -passout pass:secret -in " + ShellQuote(leaf.keyPath));
    EXPECT_THAT(ErrorText([&] { RsaPrivateKey key(encrypted); }), StartsWith("PEM_read_bio_RSAPrivateKey failed: "));
}

TEST(RsaPublicKeyTest, RecoversWhatThePrivateKeySignedRaw)
{
    TestSupport::TempDir dir;
    const auto leaf = Pki().credential("leaf-rsa3072");
    const std::string sectionKey(48, '\x11');
    const std::string in = dir.writeFile("section-key", sectionKey);
    const std::string wrapped = dir / "wrapped";
    RunToolOrThrow("openssl pkeyutl -sign -inkey " + ShellQuote(leaf.keyPath) + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                   ShellQuote(in) + " -out " + ShellQuote(wrapped));

    const RsaPublicKey key(X509Certificate(leaf.certPem()));
    EXPECT_EQ(key.decrypt(ReadBinaryFile(wrapped)), sectionKey);

    const std::string garbage(384, '\x01');
    EXPECT_THAT(ErrorText([&] { key.decrypt(garbage); }), StartsWith("RSA_public_decrypt failed: error:"));
    EXPECT_THAT(ErrorText([] { RsaPublicKey ec(X509Certificate(Pki().credential("leaf-ec256").certPem())); }),
                AllOf(StartsWith("EVP_PKEY_get1_RSA failed: error:"), HasSubstr("expecting an rsa key")));
}

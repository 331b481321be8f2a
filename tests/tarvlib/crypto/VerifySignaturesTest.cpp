#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/crypto/VerifySignatures.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"
#include "tests/support/TarvlibLogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace CryptoTest;
using namespace tarvlib::crypto;
using tarvlib::logging::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace
{
    const std::string content = "the signed content\n";
    const std::string notFound = "Could not find any signatures: refusing to load unverified content";
    const std::string corrupt = "Found corrupt signature: refusing to load unverified content";
    const std::string notVerified = "Could not verify any signatures: refusing to load unverified content";

    class VerifySignaturesTest : public ::testing::Test
    {
    protected:
        // Every signature these tests use, made in one run of the fixture signer.
        static void SetUpTestSuite()
        {
            std::vector<TestSupport::FixtureSigner::SignRequest> requests;
            for (const char* signer : { "leaf-rsa", "leaf-rsa3072", "leaf-ec256", "leaf-ec384", "server-other", "leaf-under-expired" })
            {
                for (const char* digest : { "sha1", "sha256", "sha384", "sha3-384" })
                {
                    for (const std::string& signed_ : { content, std::string("other"), std::string("tampered") })
                    {
                        requests.push_back({ signer, digest, signed_ });
                    }
                }
            }
            const auto made = TestSupport::FixtureSigner().signAll(requests);
            for (std::size_t i = 0; i < requests.size(); ++i)
            {
                signatures_[requests[i].signer + "/" + requests[i].digest + "/" + requests[i].content] = made[i];
            }
        }

        SignatureRecord Record(DigestAlgorithm algorithm, const std::string& signer, const std::string& intermediate,
                               const std::string& signedContent = content) const
        {
            SignatureRecord record;
            record.algorithm = algorithm;
            record.signature = signatures_.at(signer + "/" + DigestAlgorithmName(algorithm) + "/" + signedContent);
            record.certificate = Pem(signer);
            if (!intermediate.empty())
            {
                record.intermediates.push_back(Pem(intermediate));
            }
            return record;
        }

        const TrustStore all = LoadTrustStore(Pki().path("trust-all"), 1);
        static std::map<std::string, std::string> signatures_;
    };
    std::map<std::string, std::string> VerifySignaturesTest::signatures_;
} // namespace

TEST(TrustStoreTest, LoadsExactlyTheCrtFilesOfExistingDirectories)
{
    TestSupport::TempDir dir;
    dir.writeFile("store/root.crt", "first");
    dir.writeFile("store/root.crl", "revocations");
    dir.writeFile("store/Root.CRT", "upper case");
    dir.writeFile("store/.crt", "no extension");
    dir.writeFile("store/sub/x.crt", "below");
    dir.writeFile("second/other.crt", "second");
    const std::string plainFile = dir.writeFile("plain.crt", "a file, not a directory");

    const TrustStore store({ dir / "store", dir / "missing", plainFile, dir / "second" }, 0);
    ASSERT_THAT(store.entries, SizeIs(2));
    EXPECT_EQ(store.entries[0].certificate, "first");
    EXPECT_EQ(store.entries[1].certificate, "second");
    EXPECT_EQ(store.checkTime, 0);

    const TrustStore one = LoadTrustStore(dir / "store", 1);
    ASSERT_THAT(one.entries, SizeIs(1));
    EXPECT_EQ(one.checkTime, 1);
    EXPECT_THAT(LoadTrustStore(dir / "missing", 1).entries, IsEmpty());

    // A certificate file name that is not UTF-8 fails the load instead of being skipped.
    dir.writeFile("odd/\xff.crt", "odd name");
    EXPECT_THAT(ErrorText([&] { LoadTrustStore(dir / "odd", 1); }), HasSubstr("Cannot convert character sequence"));
}

TEST_F(VerifySignaturesTest, AcceptsTheFirstRecordThatVerifiesAndChains)
{
    TestSupport::TarvlibLogCapture log(LogLevel::Warning);
    // A SHA-384 record whose chain misses the store is passed over; the EC one is accepted.
    const std::vector<SignatureRecord> records{ Record(Sha384, "leaf-rsa", ""), Record(Sha3_384, "leaf-ec384", "inter-ec") };
    EXPECT_NO_THROW(VerifySignatures(all, content, records, Sha384 | Sha3_384));

    SignatureRecord other = Record(Sha384, "server-other", "");
    other.intermediates = { Pem("other-root") };
    // Equal strengths (RSA-2048): the other-root record is tried first, logged and passed over.
    EXPECT_NO_THROW(VerifySignatures(all, content, { other, Record(Sha384, "leaf-rsa", "inter-rsa") }, Sha384));
    EXPECT_THAT(log.at(LogLevel::Warning),
                ElementsAre(StartsWith("X509Certificate::verify_certificate_chain failed with error code: ")));
}

TEST_F(VerifySignaturesTest, RefusalMessages)
{
    // Nothing in the mask: no certificate is even parsed.
    SignatureRecord garbage = Record(Sha256, "leaf-rsa", "inter-rsa");
    garbage.certificate = "garbage";
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, {}, 40); }), notFound);
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, { garbage }, Sha384 | Sha3_384 | 64); }), notFound);

    // A garbage certificate inside the mask fails the call, even before a good record.
    SignatureRecord garbage384 = garbage;
    garbage384.algorithm = Sha384;
    EXPECT_THAT(ErrorText([&] { VerifySignatures(all, content, { garbage384, Record(Sha384, "leaf-rsa3072", "inter-rsa") }, 40); }),
                StartsWith("Error decoding X509 certificate: "));

    // A signature over other content.
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, { Record(Sha384, "leaf-rsa", "inter-rsa", "other") }, 8); }),
              corrupt);

    // Good signature, no intermediates: logged and passed over.
    TestSupport::TarvlibLogCapture log(LogLevel::Warning);
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, { Record(Sha384, "leaf-rsa", "") }, 8); }), notVerified);
    EXPECT_THAT(log.at(LogLevel::Warning), ElementsAre("Empty intermediate certificates chain"));
}

TEST_F(VerifySignaturesTest, StrongestRecordIsTriedFirst)
{
    // A weak good record first, then a strong record with a bad signature: the strong one is
    // tried first, and its bad signature refuses the content.
    const std::vector<SignatureRecord> records{ Record(Sha1, "leaf-rsa", "inter-rsa"),
                                                Record(Sha3_384, "leaf-ec384", "inter-ec", "tampered") };
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, records, Sha1 | Sha3_384); }), corrupt);

    // SHA-384 with RSA-3072 rates 128, SHA3-384 with P-384 192: the later EC record goes first,
    // so the RSA record's bad signature is never looked at.
    const std::vector<SignatureRecord> ordered{ Record(Sha384, "leaf-rsa3072", "inter-rsa", "tampered"),
                                                Record(Sha3_384, "leaf-ec384", "inter-ec") };
    EXPECT_NO_THROW(VerifySignatures(all, content, ordered, 40));

    // Equal strengths keep their order: the first, with a bad signature, decides.
    const std::vector<SignatureRecord> equal{ Record(Sha384, "leaf-rsa3072", "inter-rsa", "tampered"),
                                              Record(Sha256, "leaf-ec256", "inter-ec") };
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, equal, Sha384 | Sha256); }), corrupt);
}

TEST_F(VerifySignaturesTest, ValidityDatesFollowTheStore)
{
    const std::vector<SignatureRecord> records{ Record(Sha384, "leaf-under-expired", "inter-expired") };
    EXPECT_EQ(ErrorText([&] { VerifySignatures(all, content, records, 8); }), notVerified);
    EXPECT_NO_THROW(VerifySignatures(LoadTrustStore(Pki().path("trust-all"), 0), content, records, 8));

    TestSupport::TarvlibLogCapture log(LogLevel::Warning);
    const std::vector<SignatureRecord> two{ Record(Sha384, "leaf-rsa3072", "inter-rsa"), Record(Sha384, "leaf-rsa", "inter-rsa") };
    EXPECT_EQ(ErrorText([&] { VerifySignatures(TrustStore(), content, two, 8); }), notVerified);
    EXPECT_THAT(log.at(LogLevel::Warning), SizeIs(2));
}

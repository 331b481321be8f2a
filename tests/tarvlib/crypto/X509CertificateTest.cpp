/*
 * Tests the X509Certificate wrapper: key type and strength ratings with their debug log lines,
 * reading the first certificate out of PEM text, signature checks over several digests with RSA
 * and EC keys, and chain checks against a TrustStore. Keys come from the shared test PKI or from
 * certificates the fixture signer makes once per suite. Failures are checked through the exact
 * exception text, often by prefix.
 */
#include "tarvlib/crypto/X509Certificate.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"
#include "tests/support/TarvlibLogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace CryptoTest;
using namespace tarvlib::crypto;
using tarvlib::logging::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    // Builds a store straight from PEM strings, with no file loading, so a test can put garbage or
    // an untrusted root in it; each string becomes one entry, in order.
    TrustStore StoreOf(const std::vector<std::string>& roots, int checkTime)
    {
        TrustStore store;
        for (const auto& root : roots)
        {
            store.entries.push_back({ root });
        }
        store.checkTime = checkTime;
        return store;
    }
} // namespace

// Certificates with keys the shared PKI does not have, made once for the whole suite.
class X509KeyStrengthTest : public ::testing::Test
{
protected:
    // Makes the five extra key kinds once, into a heap-held temp dir; KeyPem only reads from that
    // dir, so it needs this to have run.
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir("x509-keys");
        const TestSupport::FixtureSigner signer(dir_->str());
        std::vector<TestSupport::FixtureSigner::CertRequest> requests;
        for (const char* kind : { "rsa1023", "rsa1024", "rsa3071", "ec521", "ed25519" })
        {
            TestSupport::FixtureSigner::CertRequest request;
            request.name = kind;
            request.key = kind;
            requests.push_back(request);
        }
        signer.certificates(requests);
    }
    static void TearDownTestSuite()
    {
        // Deletes the temp dir object and clears the pointer so nothing later reuses it.
        delete dir_;
        dir_ = nullptr;
    }
    static std::string KeyPem(const std::string& kind) { return TestSupport::FixtureSigner(dir_->str()).pem(kind); }

    static TestSupport::TempDir* dir_;
};
TestSupport::TempDir* X509KeyStrengthTest::dir_ = nullptr;

TEST_F(X509KeyStrengthTest, KeyTypesAndStrengths)
{
    struct Row
    {
        std::string pem;
        int type;
        unsigned strength;
        std::string debugLine;
    };
    // The rows trace the rating edges: RSA 1023 bits rates 0 and 1024 rates 80, 2048 and 3071 rate
    // 112, 3072 rates 128; the EC keys rate 128, 192 and 256, and the ed25519 key is type 0 with
    // strength 0.
    const Row rows[] = {
        { KeyPem("rsa1023"), 1, 0, "RSA bits=1023 strength=0" },
        { KeyPem("rsa1024"), 1, 80, "RSA bits=1024 strength=80" },
        { Pem("leaf-rsa"), 1, 112, "RSA bits=2048 strength=112" },
        { KeyPem("rsa3071"), 1, 112, "RSA bits=307" }, // 3070 or 3071 bits: odd sizes are not exact
        { Pem("leaf-rsa3072"), 1, 128, "RSA bits=3072 strength=128" },
        { Pem("leaf-ec256"), 2, 128, "ECC bits=512 strength=128" },
        { Pem("leaf-ec384"), 2, 192, "ECC bits=768 strength=192" },
        { KeyPem("ec521"), 2, 256, "ECC bits=1042 strength=256" },
        { KeyPem("ed25519"), 0, 0, "unknown certificate algorithm dunno bits=256 strength=0" },
    };
    for (const auto& row : rows)
    {
        const X509Certificate certificate(row.pem);
        // Made after the certificate, so only the accessors' logging is caught; key_strength must
        // log exactly one debug line, and it starts with the row's text.
        TestSupport::TarvlibLogCapture log;
        EXPECT_EQ(certificate.key_type(), row.type) << row.debugLine;
        EXPECT_EQ(certificate.key_strength(), row.strength) << row.debugLine;
        EXPECT_THAT(log.at(LogLevel::Debug), ElementsAre(StartsWith("X509Certificate::key_strength(): " + row.debugLine)));
    }
}

TEST(X509CertificateTest, ReadsOnlyTheFirstPemCertificate)
{
    const std::string pem = Pem("leaf-ec256") + Pem("leaf-rsa");
    const auto both = X509Certificate::fromPem(pem);
    EXPECT_EQ(both->key_type(), X509Certificate::KeyTypeEc);
    EXPECT_EQ(X509Certificate(pem.data(), pem.size()).key_type(), X509Certificate::KeyTypeEc);
    EXPECT_NE(both->native(), nullptr);
    EXPECT_EQ(both->public_key() != nullptr, true);

    // Empty text, a bare header line and four raw bytes each fail decoding with the same message
    // prefix.
    for (const std::string& text : { std::string(), std::string("-----BEGIN CERTIFICATE-----\n"), std::string("\x30\x82\x01\x0a", 4) })
    {
        EXPECT_THAT(ErrorText([&] { X509Certificate certificate(text); }), StartsWith("Error decoding X509 certificate: error:"));
    }
}

TEST(X509CertificateTest, VerifiesSignaturesOfEveryDigestWithRsaAndEcKeys)
{
    const TestSupport::FixtureSigner signer;
    const std::string content = "signed content\n\x01\x02";
    const DigestAlgorithm algorithms[] = { Md5, Sha1, Sha256, Sha384, Sha3_256, Sha3_384 };
    std::vector<TestSupport::FixtureSigner::SignRequest> requests;
    for (const char* name : { "leaf-rsa", "leaf-ec384" })
    {
        for (const DigestAlgorithm algorithm : algorithms)
        {
            requests.push_back({ name, DigestAlgorithmName(algorithm), content });
        }
    }
    // Appended last, after each signer's six digests, so index i maps back to algorithms[i % 6]
    // and the loop's i + 1 bound leaves this one for the wrong-key check below.
    requests.push_back({ "leaf-rsa3072", "sha256", content });
    const auto signatures = signer.signAll(requests);

    for (std::size_t i = 0; i + 1 < requests.size(); ++i)
    {
        SCOPED_TRACE(requests[i].signer + " " + requests[i].digest);
        const X509Certificate certificate(Pem(requests[i].signer));
        const DigestAlgorithm algorithm = algorithms[i % 6];
        EXPECT_TRUE(certificate.verify_signature(algorithm, content, signatures[i]));
        EXPECT_FALSE(certificate.verify_signature(algorithm, content + "x", signatures[i]));
    }

    // Line breaks and blanks in the base64 text are ignored.
    const X509Certificate rsa(Pem("leaf-rsa"));
    // Index 2 is leaf-rsa with SHA-256; inserting at 40 and then at 10 puts both breaks inside the
    // text.
    std::string wrapped = signatures[2]; // leaf-rsa, sha256
    wrapped.insert(40, "\n ");
    wrapped.insert(10, "\r\n");
    EXPECT_TRUE(rsa.verify_signature(Sha256, content, wrapped));
    // A signature by another key is simply not valid.
    EXPECT_FALSE(rsa.verify_signature(Sha256, content, signatures.back()));
}

TEST(X509CertificateTest, ChainChecks)
{
    const TrustStore rsaRoots = StoreOf({ Pem("root-rsa") }, 1);
    const X509Certificate leaf(Pem("leaf-rsa"));
    // The leaf chains to root-rsa through inter-rsa with dates checked.
    EXPECT_NO_THROW(leaf.verify_certificate_chain({ Pem("inter-rsa") }, rsaRoots, 1));

    // A leaf issued by a trusted root, or a root itself, still needs an intermediate.
    const X509Certificate root(Pem("root-rsa"));
    try
    {
        root.verify_certificate_chain({}, rsaRoots, 1);
        FAIL() << "accepted without intermediates";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Empty intermediate certificates chain");
    }

    // Expired intermediate: refused with dates checked, accepted without.
    const X509Certificate underExpired(Pem("leaf-under-expired"));
    EXPECT_EQ(ErrorText([&] { underExpired.verify_certificate_chain({ Pem("inter-expired") }, rsaRoots, 1); }),
              "X509Certificate::verify_certificate_chain failed with error code: 10: certificate has expired");
    // A third argument of 0 accepts the expired intermediate even though the store's checkTime is
    // 1.
    EXPECT_NO_THROW(underExpired.verify_certificate_chain({ Pem("inter-expired") }, rsaRoots, 0));

    // A root outside the store.
    EXPECT_EQ(ErrorText([&] { leaf.verify_certificate_chain({ Pem("inter-rsa") }, StoreOf({ Pem("root-ec") }, 1), 1); }),
              "X509Certificate::verify_certificate_chain failed with error code: 20: unable to get local issuer certificate");
}

TEST(X509CertificateTest, UnusableRootsAndIntermediatesAreWrapped)
{
    const X509Certificate leaf(Pem("leaf-rsa"));
    const std::string wrapped = "X509Certificate::verify_certificate_chain failed with exception: ";
    // An empty store fails before any chain is built, and the failure comes wrapped in the
    // exception prefix rather than as an error code.
    EXPECT_EQ(ErrorText([&] { leaf.verify_certificate_chain({ Pem("inter-rsa") }, TrustStore(), 1); }),
              wrapped + "Could not load root any certificates for certificate chain verification");
    // A garbage root fails the whole call wherever it sits, even next to the right root.
    for (const auto& roots : { std::vector<std::string>{ "garbage" }, std::vector<std::string>{ "garbage", Pem("root-rsa") },
                               std::vector<std::string>{ Pem("root-rsa"), "garbage" } })
    {
        EXPECT_THAT(ErrorText([&] { leaf.verify_certificate_chain({ Pem("inter-rsa") }, StoreOf(roots, 1), 1); }),
                    StartsWith(wrapped + "Error decoding X509 certificate: error:"));
    }
    // A non-PEM intermediate is wrapped the same way.
    EXPECT_THAT(ErrorText([&] { leaf.verify_certificate_chain({ "not pem" }, StoreOf({ Pem("root-rsa") }, 1), 1); }),
                StartsWith(wrapped + "Error decoding X509 certificate: "));
}

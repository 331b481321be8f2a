/*
 * Tests the thin OpenSSL layer: ReadX509FromPem in its string and pointer forms, the messages
 * ThrowOpenSslError builds from OpenSSL's per-thread error queue, and the RAII holders for OpenSSL
 * objects. SetUp and TearDown empty the error queue, so errors left by one test cannot leak into
 * another test's message.
 */
#include "tarvlib/openssl/OpenSslHolders.h"
#include "tarvlib/openssl/PemX509Reader.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TestPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace CryptoTest;
using namespace tarvlib::crypto;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    std::string CommonName(X509* certificate)
    {
        char buffer[256] = {};
        // Copies the subject common name into the buffer; a longer name is cut to fit its 256
        // bytes.
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, buffer, sizeof buffer);
        return buffer;
    }

} // namespace

class OpenSslLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(OpenSslLayerTest, ReadsTheFirstCertificateOfAPemText)
{
    // Two certificates are concatenated, and only the first is read.
    const std::string pem = Pki().credential("leaf-rsa").certPem() + Pki().credential("inter-rsa").certPem();

    X509Ptr certificate = ReadX509FromPem(pem);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(CommonName(certificate.get()), "leaf-rsa");

    X509Ptr fromPointer = ReadX509FromPem(pem.data(), pem.size());
    // An X509_cmp result of 0 means both calls decoded the same certificate.
    EXPECT_EQ(X509_cmp(certificate.get(), fromPointer.get()), 0);
}

TEST_F(OpenSslLayerTest, RefusesEverythingButPemWithOpenSslsText)
{
    X509Ptr certificate = ReadX509FromPem(Pki().credential("leaf-ec256").certPem());
    unsigned char* derBytes = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer itself, so it is released with
    // OPENSSL_free.
    const int derLength = i2d_X509(certificate.get(), &derBytes);
    ASSERT_GT(derLength, 0);
    const std::string der(reinterpret_cast<char*>(derBytes), static_cast<size_t>(derLength));
    OPENSSL_free(derBytes);

    const std::string corruptBody = "-----BEGIN CERTIFICATE-----\nAAAAAAAA\n-----END CERTIFICATE-----\n";
    // DER bytes, empty text, text without PEM markers, and a PEM body that is no certificate must
    // all fail with OpenSSL's error text.
    for (const std::string& text : { der, std::string(), std::string("no certificate here\n"), corruptBody })
    {
        // Cleared before each attempt, so each message reflects only that attempt.
        ERR_clear_error();
        EXPECT_THAT(ErrorText([&] { ReadX509FromPem(text); }), StartsWith("Error decoding X509 certificate: error:"))
            << text.size();
    }
    ERR_clear_error();
    // A default string_view has no data and fails as PEM with "no start line".
    EXPECT_THAT(ErrorText([] { ReadX509FromPem(std::string_view()); }), HasSubstr("no start line"));
}

TEST_F(OpenSslLayerTest, ThrowOpenSslErrorReportsTheEarliestErrorAndLeavesTheRest)
{
    // Two errors are queued; the first call reports the earliest one, and the second call then
    // sees the one left behind.
    ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);

    EXPECT_THAT(ErrorText([] { ThrowOpenSslError("first step failed"); }),
                StartsWith("first step failed: error:"));
    EXPECT_THAT(ErrorText([] { ThrowOpenSslError("x"); }), HasSubstr("no start line"));
    // Once the queue is empty, the code 0 text is used.
    EXPECT_EQ(ErrorText([] { ThrowOpenSslError("empty queue"); }), "empty queue: " + OpenSslErrorText(0));
    EXPECT_EQ(OpenSslErrorText(0), "error:00000000:lib(0)::reason(0)");
}

TEST_F(OpenSslLayerTest, HoldersReleaseWhatTheyOwnAndAcceptNull)
{
    // Run under LeakSanitizer: every object made here must be released by its holder.
    X509StackPtr stack(sk_X509_new_null());
    ASSERT_TRUE(stack);
    for (const char* name : { "inter-rsa", "inter-ec" })
    {
        X509Ptr certificate = ReadX509FromPem(Pki().credential(name).certPem());
        ASSERT_GT(sk_X509_push(stack.get(), certificate.get()), 0);
        // After a successful push the stack frees the certificate, so the holder must give it up
        // to avoid a double free.
        certificate.release(); // the stack owns it now
    }
    EvpCipherCtxPtr cipher(EVP_CIPHER_CTX_new());
    EvpMdCtxPtr digest(EVP_MD_CTX_new());
    EvpEncodeCtxPtr encode(EVP_ENCODE_CTX_new());
    X509StorePtr store(X509_STORE_new());
    X509StoreCtxPtr storeCtx(X509_STORE_CTX_new());
    BioPtr bio(BIO_new(BIO_s_mem()));
    EXPECT_TRUE(cipher && digest && encode && store && storeCtx && bio);

    // Destroying holders that own null must be harmless.
    EXPECT_NO_THROW({
        BioPtr nullBio;
        EvpCipherCtxPtr nullCipher;
        EvpEncodeCtxPtr nullEncode;
        EvpPkeyPtr nullKey;
        RsaPtr nullRsa;
        X509StackPtr nullStack;
    });
}

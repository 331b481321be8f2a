/*
 * Checks the shared test PKI with the openssl command-line tool, which is independent of the code
 * under test. Good chains must verify and broken ones must fail. Certificates made later under a
 * copied PKI must verify against that copy.
 */
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <cstdlib>

using TestSupport::TestPki;

namespace
{
    int opensslVerify(const std::string& arguments)
    {
        // std::system returns 0 only when the command succeeds, so a nonzero value covers both a
        // failed verification and a failure to run openssl.
        return std::system(("openssl verify " + arguments + " >/dev/null 2>&1").c_str());
    }
} // namespace

// The fixtures other tests rely on must really chain (or really fail to).
TEST(TestPki, ChainsVerifyWithOpenssl)
{
    const auto& pki = TestPki::shared();
    // The intermediate is passed as -untrusted, so the CA file is the only trust anchor and the
    // intermediate only helps build the chain.
    const std::string rsa = "-CAfile " + pki.caPath() + " -untrusted " + pki.path("inter-rsa.crt") + " ";
    EXPECT_EQ(opensslVerify(rsa + pki.path("server.crt")), 0);
    EXPECT_EQ(opensslVerify(rsa + pki.path("leaf-rsa3072.crt")), 0);
    // The expired leaf and the server-other certificate must fail against the same RSA chain that
    // accepts the good ones.
    EXPECT_NE(opensslVerify(rsa + pki.path("leaf-expired.crt")), 0);
    EXPECT_NE(opensslVerify(rsa + pki.path("server-other.crt")), 0);
    // The EC leaf chains to its own EC root and intermediate, not to the RSA CA.
    EXPECT_EQ(opensslVerify("-CAfile " + pki.path("root-ec.crt") + " -untrusted " + pki.path("inter-ec.crt") + " " +
                            pki.path("leaf-ec256.crt")),
              0);
}

TEST(TestPki, MakesExtraCertificatesUnderACopiedRoot)
{
    TestSupport::TempDir tmp;
    // Working in a copy keeps the new certificate out of the shared PKI folder.
    auto copy = TestPki::copyTo(tmp / "pki");
    TestPki::CertOptions options;
    options.issuer = "inter-rsa";
    options.commonName = "custom";
    // The new certificate is issued by the copy's RSA intermediate, so it must verify against the
    // copy's CA with that intermediate.
    auto cred = TestPki::makeCertificate(copy.dir(), "custom", options);
    EXPECT_NE(cred.certPem().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(opensslVerify("-CAfile " + copy.caPath() + " -untrusted " + copy.path("inter-rsa.crt") + " " + cred.certPath), 0);
}

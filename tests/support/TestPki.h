#pragma once

#include <string>
#include <vector>

namespace TestSupport
{
    // One certificate with its private key, both PEM files.
    struct Credential
    {
        std::string certPath;
        std::string keyPath;
        std::string certPem() const;
        std::string keyPem() const;
    };

    // Test certificates made with python3-cryptography (tests/support/make_pki.py).
    //
    // The shared PKI is made once per build tree (cached under the build folder, regenerated
    // when the script changes) and holds, by name:
    //   root-rsa (RSA 3072 CA) -> inter-rsa (RSA 2048 CA) -> leaf-rsa, leaf-rsa3072,
    //                                                       leaf-expired, server, client,
    //                                                       server-wrong-host
    //   root-rsa -> inter-expired (expired CA) -> leaf-under-expired
    //   root-ec (P-384 CA) -> inter-ec (P-384 CA) -> leaf-ec256 (P-256), leaf-ec384 (P-384)
    //   other-root (unrelated CA) -> server-other
    // "server" and "server-other" are valid for localhost and 127.0.0.1; "server-wrong-host"
    // only for wrong.invalid. Chain files (leaf then intermediate): server-chain.pem,
    // server-wrong-host-chain.pem, server-other-chain.pem. Trust-store folders of ".crt" files:
    // trust-rsa (root-rsa), trust-ec (root-ec), trust-all (both), trust-other (other-root).
    // Expired certificates ended 30 days ago; the others are valid for ten years from creation.
    class TestPki
    {
    public:
        static const TestPki& shared();

        const std::string& dir() const { return dir_; }
        Credential credential(const std::string& name) const;
        std::string path(const std::string& fileName) const;

        // Server credentials for the loopback test servers.
        std::string serverChainPath() const { return path("server-chain.pem"); }
        std::string serverKeyPath() const { return path("server.key"); }
        std::string caPath() const { return path("root-rsa.crt"); }

        struct CertOptions
        {
            std::string keyKind = "rsa2048"; // rsa2048 rsa3072 ec256 ec384
            std::string issuer;              // a credential name in the same folder; empty: self-signed
            bool ca = false;
            bool expired = false;
            std::string commonName;          // empty: the name itself
            std::vector<std::string> subjectAltNames; // "DNS:host" or "IP:a.b.c.d"
        };
        // Makes one more certificate in `folder` (which may be dir() of a TestPki copy made
        // with copyTo, or any folder holding the issuer's .crt and .key).
        static Credential makeCertificate(const std::string& folder, const std::string& name, const CertOptions& options);

        // Copies the shared PKI into `folder` (for tests that add certificates of their own).
        static TestPki copyTo(const std::string& folder);

    private:
        explicit TestPki(std::string dir) : dir_(std::move(dir)) {}
        std::string dir_;
    };
} // namespace TestSupport

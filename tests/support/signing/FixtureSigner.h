#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TestSupport
{
    // What a test manifest holds; see FixtureSigner::manifest.
    struct ManifestRecipe
    {
        // One body line: an entry for `file` (written as `path`, with its size and SHA-1 and a
        // digest line for each of `digests`), or, when `raw` is set, that text as it stands.
        struct Line
        {
            std::string path;
            std::string file;
            std::vector<std::string> digests;
            std::optional<std::string> raw;
        };
        // One strong signature over the body: "#sig <digest> ..." followed by certificate lines
        // for the signer and then each name of `chain`. `corrupt` signs other content.
        struct Strong
        {
            std::string digest = "sha384";
            std::string signer = "leaf-rsa3072";
            std::vector<std::string> chain{ "inter-rsa" };
            bool corrupt = false;
            std::string certName = "cert";
        };
        // The legacy block: a SHA-1 signature over body and strong section, then the PEM
        // certificates of the signer and `chain`.
        struct Legacy
        {
            std::string signer = "leaf-rsa";
            std::vector<std::string> chain{ "inter-rsa" };
            bool corrupt = false;
        };

        std::vector<Line> body;
        std::vector<Strong> strong;
        std::string strongExtra; // raw text after the strong signatures (signed by legacy only)
        std::optional<Legacy> legacy;

        static Line entry(std::string path, std::string file, std::vector<std::string> digests = {})
        {
            return Line{ std::move(path), std::move(file), std::move(digests), std::nullopt };
        }
        static Line raw(std::string text) { return Line{ {}, {}, {}, std::move(text) }; }
    };

    // Signs with the keys of a test PKI folder (TestPki::shared() by default) through
    // python3-cryptography and hashlib, never through the code under test. Names of signers and
    // chain certificates are NAME.crt/NAME.key files of that folder.
    class FixtureSigner
    {
    public:
        FixtureSigner();
        explicit FixtureSigner(std::string pkiDir);

        const std::string& pkiDir() const { return pkiDir_; }

        // Base64 of the signature (RSA PKCS#1 v1.5, ECDSA in DER) over `content` with digest
        // md5, sha1, sha256, sha384, sha3-256 or sha3-384.
        std::string sign(const std::string& signer, const std::string& digest, const std::string& content) const;
        // Several signatures in one run of the script (each run costs a Python start).
        struct SignRequest
        {
            std::string signer;
            std::string digest;
            std::string content;
        };
        std::vector<std::string> signAll(const std::vector<SignRequest>& requests) const;
        // Hexadecimal digest computed by Python's hashlib.
        std::string digest(const std::string& digest, const std::string& content) const;
        std::vector<std::string> digestAll(const std::vector<std::string>& digests, const std::string& content) const;
        // The bytes of a manifest.dat made as `recipe` describes it.
        std::string manifest(const ManifestRecipe& recipe) const;
        std::vector<std::string> manifests(const std::vector<ManifestRecipe>& recipes) const;

        struct CertRequest
        {
            std::string name;
            std::string key = "rsa2048"; // rsaBITS (any size), ec256, ec384, ec521, ed25519
            std::string issuer;          // empty: self-signed
            bool ca = false;
            bool expired = false;
        };
        // Makes NAME.crt and NAME.key in the folder (which must not be the shared PKI's) and
        // returns the certificate's path.
        std::string certificate(const CertRequest& request) const;
        // Several in one run, made in order (a later one may be issued by an earlier one).
        std::vector<std::string> certificates(const std::vector<CertRequest>& requests) const;

        // PEM text of NAME.crt in the folder.
        std::string pem(const std::string& name) const;

    private:
        std::string pkiDir_;
    };
} // namespace TestSupport

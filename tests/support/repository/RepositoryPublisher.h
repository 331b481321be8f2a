#pragma once

#include "tests/support/TempDir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
    // Who signs a published file: NAME.crt/NAME.key of the PKI folder, with the chain's
    // certificates, the digest (python hash name) and the record's algorithm field.
    struct PublishSignature
    {
        std::string signer = "leaf-rsa";
        std::vector<std::string> chain{ "inter-rsa" };
        std::string digest = "sha384";
        unsigned algorithm = 8;
    };

    struct PublishTag
    {
        std::string name;
        std::vector<std::string> releaseGroups;
    };

    struct PublishSupplementRef
    {
        std::string src;
        std::optional<std::string> tag;
        std::optional<std::string> decodePath;
    };

    // One package-ref element. Unset values are left out of the document; size and sha256
    // default to those of package/<src> under the root when that file exists at publishing time.
    struct PublishPackageRef
    {
        std::string src;
        std::optional<std::uint64_t> size;
        std::optional<std::string> sha256;
        std::optional<std::string> name;
        std::optional<std::string> version;
        std::optional<std::string> nonce;
        std::optional<std::string> lineId;
        std::optional<std::string> decodePath;
        std::optional<bool> includeRoot;
        std::vector<std::string> symbolicPaths;
        std::vector<std::string> features;
        std::vector<std::string> platforms;
        std::vector<PublishTag> tags;
        std::vector<PublishSupplementRef> supplementRefs;
        std::string extraXml; // more children, as XML text

        // A ref of package name_version.zip with nonce n1 and line id = name.
        static PublishPackageRef of(const std::string& name, const std::string& version);
    };

    struct PublishSuite
    {
        std::optional<std::string> fileName; // default "vesk3.<name>_<version>.<nonce>.dat"
        std::optional<std::string> name;
        std::optional<std::string> version;
        std::optional<std::string> nonce;
        std::optional<std::string> marketingVersion;
        std::vector<std::string> platformDefs; // platform-def elements as XML text
        std::vector<PublishPackageRef> packageRefs;
        std::optional<std::string> body; // replaces the generated XML
        std::vector<PublishSignature> signatures{ PublishSignature{} };
    };

    struct PublishSupplement
    {
        std::optional<std::string> fileName; // default "vesk3.<name>.dat"
        std::optional<std::string> name;
        std::optional<std::string> timestamp = "2024-05-01T10:00:00Z";
        std::vector<std::string> platformDefs;
        std::vector<PublishPackageRef> packageRefs;
        std::optional<std::string> body;
        std::vector<PublishSignature> signatures{ PublishSignature{} };
    };

    struct PublishEntry
    {
        std::string name;
        std::string content;
    };

    struct PublishPackage
    {
        std::string src;
        std::vector<PublishEntry> entries;
        std::string maker = "7zz"; // "7zz" (deflate, AES-256 with a password) or "zipfile"
        std::optional<std::string> password;
    };

    // A signed file whose body is a zip (stored) of the entries plus one BSDIFF40 patch (Debian's
    // bsdiff) per element of `bsdiff`: the shape of a package delta file.
    struct PublishZipSigned
    {
        std::string dir = "delta";
        std::string fileName;
        std::vector<PublishEntry> entries;
        struct Patch
        {
            std::string name;
            std::string oldContent;
            std::string newContent;
        };
        std::vector<Patch> bsdiff;
        std::vector<PublishSignature> signatures{ PublishSignature{} };
    };

    struct PublishedFile
    {
        std::string path; // relative to the root, e.g. "suite/vesk3.A_1.n.dat"
        std::uint64_t size = 0;
        std::string sha256;
    };

    // Publishes a test repository into `root` (suite/, supplement/, package/, delta/) through
    // tests/support/repository/repository_publisher.py (python3-cryptography, 7-Zip, zipfile,
    // bsdiff), signing with the keys of a test PKI folder (TestPki::shared() by default). Items
    // are queued and written in order by publish(), one script run for all, so a package-ref
    // may take its size and digest from a package queued before it. The script's --help and
    // header describe the same interface as JSON, for peers written in other languages.
    class RepositoryPublisher
    {
    public:
        explicit RepositoryPublisher(std::string root, std::string pkiDir = {});

        RepositoryPublisher& package(const PublishPackage& recipe);
        RepositoryPublisher& suite(const PublishSuite& recipe);
        RepositoryPublisher& supplement(const PublishSupplement& recipe);
        RepositoryPublisher& signedFile(const std::string& dir, const std::string& fileName, const std::string& body,
                                        std::vector<PublishSignature> signatures = { PublishSignature{} });
        RepositoryPublisher& zipSigned(const PublishZipSigned& recipe);
        RepositoryPublisher& raw(const std::string& dir, const std::string& fileName, const std::string& content);

        // Writes every queued item and empties the queue. Throws std::runtime_error with the
        // script's output when it fails.
        std::vector<PublishedFile> publish();

        const std::string& root() const { return root_; }

        // "vesk3.<name>_<version>.<nonce>.dat" and "vesk3.<name>.dat".
        static std::string suiteFileName(const std::string& name, const std::string& version, const std::string& nonce);
        static std::string supplementFileName(const std::string& name);

    private:
        // Binary values reach the script as files of the work folder.
        std::string fileFor(const std::string& content);
        std::string entriesJson(const std::vector<PublishEntry>& entries);

        std::string root_;
        std::string pkiDir_;
        TempDir work_{ "repository-publisher" };
        int nextFile_ = 0;
        std::vector<std::string> items_; // JSON text of each queued item
    };
} // namespace TestSupport

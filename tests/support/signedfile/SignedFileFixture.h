#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{
    // What a test signed repository file holds; see MakeSignedFile.
    struct SignedFileRecipe
    {
        // One signature record. The signature is made over the header and body with the
        // signer's key and `digest` (a python hash name: sha384, sha3-384, sha256, ...), unless
        // `signature` is set, whose bytes are then stored as they stand.
        struct Record
        {
            unsigned algorithm = 8; // the record's digest algorithm field
            std::string digest = "sha384";
            std::string signer = "leaf-rsa";
            std::vector<std::string> chain{ "inter-rsa" };
            std::string signature;
        };

        std::string magic = "VSK3";
        std::uint32_t encoding = 0;
        std::string body;
        std::vector<Record> records{ Record{} };
        std::string trailer; // raw bytes after the records
    };

    // The bytes of a signed repository file made by tests/support/signedfile/signed_file_fixture.py
    // (python3-cryptography) with the keys of a test PKI folder (TestPki::shared() by default).
    std::string MakeSignedFile(const SignedFileRecipe& recipe, const std::string& pkiDir = {});
    // The same for several files in one run of the script (it takes a while to start).
    std::vector<std::string> MakeSignedFiles(const std::vector<SignedFileRecipe>& recipes, const std::string& pkiDir = {});

    // An encoding-1 body: the stored bytes of a zip entry that 7-Zip writes for `plain` with
    // LZMA and WinZip AES-256 under `password`. `workDir` is an existing scratch folder.
    std::string MakeEncryptedBody(const std::string& plain, const std::string& password, const std::string& workDir);
} // namespace TestSupport

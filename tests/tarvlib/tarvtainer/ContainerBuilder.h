#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace TarvtainerTest
{
    struct BuiltContainer
    {
        std::string bytes;                       // the first variant
        std::vector<std::string> variants;       // every variant, in the order the request lists them
        std::vector<std::uint32_t> encodedSizes; // per section, in order
        std::vector<std::string> wrappedKeysHex; // per section, in order; empty when not keyed
    };

    // Test key material and the PEM that unwraps it: the shared test PKI's RSA leaf.
    struct TestKeys
    {
        static std::string keyHex();     // 32-byte AES key
        static std::string ivHex();      // 16-byte IV
        static std::string certPath();
        static std::string keyPath();
        // Certificate and private key, as the container's "cert" section holds them.
        static std::string certSectionPem();
    };

    // Writes containers with tarvtainer_builder.py (Python struct, zlib, python3-cryptography,
    // key wraps by openssl pkeyutl), independently of the code under test. The request format is
    // described at the top of the script; "pem" is filled in with TestKeys when absent.
    // Variants (faults) share one encoding of the sections, random key wraps included.
    BuiltContainer BuildContainer(nlohmann::json recipe, const std::string& workDir);

    // Recipe pieces: a zlib compression, and an encryption under TestKeys wrapped as the tag says.
    nlohmann::json ZlibRecipe(int level, int windowBits, int memLevel, int strategy);
    nlohmann::json KeyedRecipe(const std::string& tag);

    // Compressible text of exactly size bytes.
    std::string SampleText(std::size_t size, const std::string& flavour);

    std::string ReadFileBytes(const std::string& path);
} // namespace TarvtainerTest

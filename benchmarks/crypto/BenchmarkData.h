#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace CryptoBenchmark
{
    // Runs a shell command line; throws with the command when it fails.
    void Run(const std::string& commandLine);
    // Runs it and returns the seconds it took.
    double TimedRun(const std::string& commandLine);
    std::string ShellQuote(const std::string& value);

    // A file of `bytes` pseudo-random bytes.
    void WriteDataFile(const std::filesystem::path& path, std::uint64_t bytes);

    // A signed product folder: `files` files of `totalBytes` together, spread over ten
    // subdirectories, each with its own signed manifest (the first at the root), listing SHA-1
    // and SHA-256. Beside it, "sha256sums.txt" lists the same files for sha256sum -c, and
    // "trust" holds the root certificate the manifests chain to.
    struct SignedFolder
    {
        std::filesystem::path folder;
        std::filesystem::path trustStore;
        std::filesystem::path checksumList;
    };
    SignedFolder MakeSignedFolder(const std::filesystem::path& workDir, std::uint64_t files, std::uint64_t totalBytes);
} // namespace CryptoBenchmark

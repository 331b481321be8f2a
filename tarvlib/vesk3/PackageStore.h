#pragma once

#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/zip/ZipReader.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvlib::vesk3
{
    class PackageDigestCache;

    // The real size and SHA-256 (hex) of a stored package file.
    struct PackageMetadata
    {
        std::uint64_t size = 0;
        std::string sha256;

        bool operator==(const PackageMetadata&) const = default;
    };

    // Checks a stored package file against its metadata file (when one is there and agrees),
    // else against the ref's size and sha256, and opens it as a zip with the ref's
    // PackageFilename as password. A metadata file that cannot be read or disagrees is logged
    // and removed, and the ref decides. Throws std::system_error "LoadPackage <file>: file_size"
    // for a missing file, VerifyMetadata's errors and the zip reader's.
    tarvlib::zip::ZipReader LoadPackage(const PackageRef& ref, const std::filesystem::path& packageFile);

    // The same checks, taking the file's size and SHA-256 from the cache when it measured the
    // unchanged file before in this session (and storing them there otherwise).
    tarvlib::zip::ZipReader LoadPackage(
        const PackageRef& ref, const std::filesystem::path& packageFile, PackageDigestCache& digests);

    // The entry password of a package's zip and of its delta zips: name + "_" + version + "." + nonce.
    std::string PackageFilename(const PackageRef& ref);

    // The package file with its extension replaced by "metadata": package/a_1.0.zip ->
    // package/a_1.0.metadata.
    std::filesystem::path PackageMetadataPath(const std::filesystem::path& packageFile);

    // Reads {"size":N,"sha256":"..."}; a leading UTF-8 byte-order mark and other members are
    // allowed. A "size" that is no unsigned 64-bit integer reads as 0, a "sha256" that is no
    // string as "". A file that cannot be opened reads as empty. Text that is not JSON throws
    // std::runtime_error "JSON parse error '<text>' at offset <n>".
    PackageMetadata ReadPackageMetadata(const std::filesystem::path& metadataFile);

    // Writes {"size":N,"sha256":"..."} without white space, atomically.
    void WritePackageMetadata(const std::filesystem::path& metadataFile, const PackageMetadata& metadata);

    // Returns when actual and expected agree; throws std::runtime_error "VerifyMetadata: Missing
    // checksum" (actual digest empty), "VerifyMetadata: Size mismatch: ..." or "VerifyMetadata:
    // Checksum mismatch: ..." (digests compared exactly, case included). `file` only names the
    // file in the messages.
    void VerifyMetadata(const std::filesystem::path& file, const PackageMetadata& actual, const PackageMetadata& expected);
} // namespace tarvlib::vesk3

#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/vesk3/PackageRef.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarvlib::zip
{
    class ZipReader;
}

namespace tarvlib::vesk3
{
    class PackageDigestCache;

    // What one entry of a package rebuilt from a delta must hold.
    struct ExpectedEntry
    {
        std::uint64_t size = 0;
        std::string sha256; // 32 raw bytes
    };
    // Entry name (compared as a path) to what it must hold.
    using ExpectedEntries = std::map<std::filesystem::path, ExpectedEntry>;

    // The largest entry content a package delta may produce with a patch: a bsdiff patch that
    // announces more is refused before memory is reserved for it.
    inline constexpr std::uint64_t kMaxPatchedEntrySize = std::uint64_t{1} << 30;

    // "<name>_<old version>.<old nonce>_<new version>.<new nonce>.dat". Throws std::logic_error
    // ("Internal error: cannot calculate package delta: ...") for refs without name, version or
    // nonce, for unrelated packages and for the same package.
    std::string PackageDeltaName(const PackageRef& from, const PackageRef& to);

    // Checks the signed delta file against the trust store and rebuilds the new package from
    // the old one with the delta zip of the verified body. The new package is written through
    // a temporary file beside `newPath` and renamed there only once it equals the ref, or once
    // every entry checked out (then its own size and digest go into its metadata file). On any
    // failure nothing is left under `newPath`'s name that was not there before. With `digests`,
    // the size and SHA-256 measured of the new package are remembered there, so that the
    // session's later checks of it need not read it again.
    void ApplyPackageDelta(
        const PackageRef& oldRef,
        const std::filesystem::path& oldPath,
        const PackageRef& newRef,
        const std::filesystem::path& newPath,
        const std::filesystem::path& deltaPath,
        const tarvlib::crypto::TrustStore& trustStore,
        PackageDigestCache* digests = nullptr);

    // The same without the signature check, reading the delta zip from the delta file itself
    // (it starts 12 bytes in and is followed by the signature records).
    void ApplyPackageDeltaZip(
        const PackageRef& oldRef,
        const std::filesystem::path& oldPath,
        const PackageRef& newRef,
        const std::filesystem::path& newPath,
        const std::filesystem::path& deltaPath);

    // Checks every entry of the package zip against the table, which it empties: no
    // directories, links or unexpected names, sizes and stored digests as expected, content
    // matching the stored digest, and no expected entry missing. Throws std::runtime_error.
    void VerifyAppliedDelta(
        const std::filesystem::path& package, const std::optional<std::string>& password, ExpectedEntries& expected);

    // Reads the reader's current entry whole and compares its SHA-256 with `expectedHex`
    // (lowercase hex). Throws std::runtime_error "VerifyPackageContentHash: ...".
    void VerifyPackageContentHash(tarvlib::zip::ZipReader& reader, const std::string& expectedHex);
} // namespace tarvlib::vesk3

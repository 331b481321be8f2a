// Package deltas: an old package zip and a delta zip whose delta.xml says how to build the new
// package. Application refuses with std::runtime_error, std::logic_error (hex, std::stoull and
// mismatch errors) or gsl::narrowing_error, and after a refusal nothing is left under the new
// package's name or beside it; after success the new package is there with its metadata file.
//
// Input: u32 length, the old package zip; u32 length, delta.xml; then the data. The delta zip is
// made here, holding delta.xml and the data under the names "p" and "n" (for patch-file and
// create-file), each with its SHA-256 in the hash field. With an empty delta.xml, the data is
// the delta zip. The refs are fixed: tool 1.0 (nonce aaaa, size 1, sha256 "old") to tool 1.1
// (nonce bbbb, size 2, sha256 "new"), so the new package is always checked entry by entry.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"

#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/PackageDelta.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/LzmaStream.h"

#include <gsl/narrow>

#include <filesystem>
#include <set>
#include <stdexcept>

using namespace tarvlib::vesk3;
namespace fs = std::filesystem;

namespace
{
    PackageRef Ref(const std::string& version, const std::string& nonce, std::uint64_t size, const std::string& sha256)
    {
        PackageRef ref;
        ref.name = "tool";
        ref.version = version;
        ref.nonce = nonce;
        ref.size = size;
        ref.sha256 = sha256;
        ref.src = "tool_" + version + ".zip";
        return ref;
    }

    std::string Sha256(std::string_view bytes)
    {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(bytes);
        return digest.digest(tarvlib::crypto::Sha256);
    }

    void WriteDeltaZip(const fs::path& path, std::string_view deltaXml, std::string_view data)
    {
        tarvlib::zip::ZipWriter writer(path);
        for (const auto& [name, content] : { std::pair{ "delta.xml", deltaXml }, { "p", data }, { "n", data } })
        {
            auto entry = writer.Entry(name, {}, false);
            entry.SetHash(23, Sha256(content));
            entry.Write(content);
            entry.Finish();
        }
        writer.Close();
    }

    std::set<fs::path> Listing(const fs::path& folder)
    {
        std::set<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder))
        {
            names.insert(entry.path().filename());
        }
        return names;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarvlib::zip::mz::LzmaStream::SetDefaultMemoryLimit(std::uint64_t{16} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{1} << 20))
    {
        return 0;
    }
    const auto [oldPackage, rest] = FuzzSupport::SplitInput(FuzzSupport::asText(data, size));
    const auto [deltaXml, payload] = FuzzSupport::SplitInput(rest);

    const fs::path folder = FuzzSupport::privateFolder() / "packages";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const PackageRef oldRef = Ref("1.0", "aaaa", 1, "old");
    const PackageRef newRef = Ref("1.1", "bbbb", 2, "new");
    const fs::path oldPath = FuzzSupport::writeFile(folder / oldRef.src, oldPackage);
    const fs::path deltaPath = folder / "tool_1.0.aaaa_1.1.bbbb.dat";
    if (deltaXml.empty())
    {
        FuzzSupport::writeFile(deltaPath, payload);
    }
    else
    {
        WriteDeltaZip(deltaPath, deltaXml, payload);
    }
    const std::set<fs::path> before = Listing(folder);
    const fs::path newPath = folder / newRef.src;

    try
    {
        ApplyPackageDeltaZip(oldRef, oldPath, newRef, newPath, deltaPath);
    }
    catch (const std::runtime_error&)
    {
        FUZZ_CHECK(Listing(folder) == before);
        return 0;
    }
    catch (const std::logic_error&)
    {
        FUZZ_CHECK(Listing(folder) == before);
        return 0;
    }
    catch (const gsl::narrowing_error&)
    {
        FUZZ_CHECK(Listing(folder) == before);
        return 0;
    }
    FUZZ_CHECK(fs::is_regular_file(newPath));
    FUZZ_CHECK(fs::is_regular_file(PackageMetadataPath(newPath)));
    return 0;
}

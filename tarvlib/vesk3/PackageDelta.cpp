/*
 * Rebuilds a new package zip from an old one and a package delta, and checks the result. The two
 * public entry points differ only in how the delta zip is reached: from the verified body of a
 * signed file, or straight from the file. Both check that the refs name related but different
 * packages; RebuildPackage then has BuildPackage read delta.xml, match its root attributes against
 * both refs and run each instruction, writing one entry per instruction to a temporary file and
 * recording its expected size and SHA-256. The result is committed when it equals the new ref, or
 * else once VerifyAppliedDelta accepted every entry.
 */
#include "tarvlib/vesk3/PackageDelta.h"

#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/file/ReadFile.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/tarvtainer/PatchPluginTable.h"
#include "tarvlib/vesk3/PackageDigestCache.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/SignedFile.h"
#include "tarvlib/vesk3/TempFile.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/Attributes.h"
#include "tarvlib/zip/mz/MzError.h"

#include <pugixml.hpp>

#include <fcntl.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        using tarvlib::zip::mz_zip_file;
        using tarvlib::zip::ZipEntry;
        using tarvlib::zip::ZipReader;
        using tarvlib::zip::ZipWriter;
        namespace fs = std::filesystem;

        // Chunk size for streaming an entry in CopyEntry and VerifyPackageContentHash.
        constexpr std::size_t kCopyChunk = 65536;
        // Id and length of the hash extra field that holds an entry's raw SHA-256, read from
        // source entries and written with SetHash on new ones.
        constexpr uint16_t kSha256HashId = 23;
        constexpr uint16_t kSha256Size = 32;

        // Closes an open zip entry when the scope ends.
        struct EntryCloser
        {
            // Holds a reference, so it must be declared after the entry it closes and be destroyed
            // before it.
            ZipEntry& entry;
            ~EntryCloser() { entry.Close(); }
        };

        // A missing attribute yields an empty string, which the callers then compare or decode
        // like any other value.
        std::string Attribute(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

        std::string ReadWholeEntry(ZipReader& zip, const fs::path& name)
        {
            // The entry is closed on return and also when ReadEntry throws; the whole decoded
            // content is held in memory.
            ZipEntry entry = zip.Entry(name, false);
            const EntryCloser closer{entry};
            return tarvlib::zip::ReadEntry(entry);
        }

        void CheckRootAttributes(const pugi::xml_node& root, const PackageRef& oldRef, const PackageRef& newRef)
        {
            // Thrown as std::logic_error, the same type CheckRelated uses for refs that do not
            // fit.
            const auto refuse = [] { throw std::logic_error("package delta was not built for this package"); };
            // Example: an absent new-size gives stoull an empty string, which throws
            // std::invalid_argument instead of the refusal; a value above 2^64-1 throws
            // std::out_of_range.
            const auto size = [&root](const char* name) { return std::stoull(Attribute(root, name), nullptr, 10); };
            // The || chain stops at the first mismatch, so sizes are parsed only when every
            // earlier attribute matched.
            if (Attribute(root, "name") != newRef.name || Attribute(root, "new-sha256") != newRef.sha256 ||
                size("new-size") != newRef.size || Attribute(root, "new-version") != newRef.version ||
                Attribute(root, "old-sha256") != oldRef.sha256 || size("old-size") != oldRef.size ||
                Attribute(root, "old-version") != oldRef.version)
            {
                refuse();
            }
        }

        // Copies the decoded content of a source entry into a new entry with the source's digest.
        ExpectedEntry CopyEntry(ZipReader& source, const fs::path& sourceName, ZipWriter& writer, const fs::path& newName,
                                const ZipWriter::EntryOptions& options)
        {
            // The decoded content is read and encoded again with the new options, so the copy
            // takes the new package's compression and password rather than the source's.
            ZipEntry entry = source.Entry(sourceName, false);
            const EntryCloser closer{entry};
            const mz_zip_file info = entry.Info();
            // The digest is taken over from the source entry's extra field, not computed from the
            // bytes copied; VerifyPackageContentHash checks content against it when the package as
            // a whole does not match its ref.
            const std::string digest = tarvlib::zip::GetHashExtraField(info, kSha256HashId, kSha256Size);
            ZipWriter::EntryWriter output = writer.Entry(newName, options, false);
            output.SetHash(kSha256HashId, digest);
            std::vector<char> buffer(kCopyChunk);
            while (true)
            {
                const int32_t count = entry.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
                if (count < 0)
                {
                    throw std::system_error(count, tarvlib::zip::ZipErrorCategory(), "Error reading from zip entry");
                }
                if (count == 0)
                {
                    break;
                }
                output.Write(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            }
            output.Finish();
            // The size comes from the source entry's record.
            return ExpectedEntry{static_cast<std::uint64_t>(info.uncompressed_size), digest};
        }

        ExpectedEntry PatchEntry(ZipReader& oldPackage, ZipReader& delta, const pugi::xml_node& instruction,
                                 ZipWriter& writer, const fs::path& newName, const ZipWriter::EntryOptions& options)
        {
            // Both the old entry and the patch are read whole into memory before patching.
            const std::string oldBytes = ReadWholeEntry(oldPackage, Attribute(instruction, "old-entry"));
            const std::string patch = ReadWholeEntry(delta, Attribute(instruction, "entry"));
            // kMaxPatchedEntrySize bounds the output ApplyPatch may produce.
            const std::string newBytes = tarvlib::vesk3::delta::ApplyPatch(
                oldBytes, Attribute(instruction, "algo"), patch, "Error applying patch", kMaxPatchedEntrySize);
            // The attribute is hex and is decoded to raw bytes, because SetHash and ExpectedEntry
            // both hold the raw digest.
            const std::string digest = tarvlib::crypto::HexDecode(Attribute(instruction, "sha256"));
            ZipWriter::EntryWriter output = writer.Entry(newName, options, false);
            output.SetHash(kSha256HashId, digest);
            output.Write(newBytes);
            output.Finish();
            return ExpectedEntry{newBytes.size(), digest};
        }

        PackageMetadata FileMetadata(const fs::path& path)
        {
            tarvlib::raii::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd)
            {
                throw std::system_error(errno, std::generic_category(), "Cannot open " + path.native());
            }
            tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
            // byteCount is the number of bytes the digest actually read; using it as the size
            // makes size and hash come from one pass over the file.
            digest.updateFromFd(fd.Get());
            return PackageMetadata{digest.byteCount, digest.hexDigest(tarvlib::crypto::Sha256)};
        }

        pugi::xml_node DeltaRoot(const pugi::xml_document& document)
        {
            // Both conditions are needed: the element must be named package-delta and be the
            // element pugixml reports as the document element.
            const pugi::xml_node root = document.first_element_by_path("/package-delta");
            if (!root || root != document.document_element())
            {
                throw std::runtime_error("Malformed delta: root element is not <package-delta>");
            }
            return root;
        }

        // Builds the new package at `temporary` from the old one and the delta zip; returns the
        // table of what each new entry must hold.
        ExpectedEntries BuildPackage(const PackageRef& oldRef, const fs::path& oldPath, const PackageRef& newRef,
                                     ZipReader& delta, const fs::path& temporary)
        {
            // The old package is opened with its own package filename as password, while new
            // entries get the new package's filename.
            ZipReader oldPackage(oldPath, PackageFilename(oldRef));
            // The instructions always come from the delta zip's entry named delta.xml.
            const std::string xml = ReadWholeEntry(delta, "delta.xml");
            pugi::xml_document document;
            if (const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size()); !parsed)
            {
                throw std::runtime_error(std::string("Cannot parse delta XML: ") + parsed.description());
            }
            const pugi::xml_node root = DeltaRoot(document);
            // Checked before the writer is created, so a delta built for another package fails
            // before anything is written to the temporary path.
            CheckRootAttributes(root, oldRef, newRef);

            ZipWriter writer(temporary);
            ExpectedEntries expected;
            for (const pugi::xml_node instruction : root.children())
            {
                // Text, comments and other non-element children are skipped; only element names
                // choose an instruction.
                if (instruction.type() != pugi::node_element)
                {
                    continue;
                }
                const std::string newName = Attribute(instruction, "new-entry");
                ZipWriter::EntryOptions options;
                // Every new entry is written with LZMA at level 9, encrypted with the new
                // package's filename as password and the salt its instruction carries in hex.
                options.compressionMethod = tarvlib::zip::mz::MZ_COMPRESS_METHOD_LZMA;
                options.level = 9;
                options.password = PackageFilename(newRef);
                options.salt = tarvlib::crypto::HexDecode(Attribute(instruction, "aes-salt"));

                const std::string kind = instruction.name();
                ExpectedEntry row;
                // patch-file patches an old entry with a patch from the delta, copy-file takes an
                // old entry's content unchanged, and create-file copies an entry stored whole in
                // the delta.
                if (kind == "patch-file")
                {
                    row = PatchEntry(oldPackage, delta, instruction, writer, newName, options);
                }
                else if (kind == "copy-file")
                {
                    row = CopyEntry(oldPackage, Attribute(instruction, "old-entry"), writer, newName, options);
                }
                else if (kind == "create-file")
                {
                    row = CopyEntry(delta, Attribute(instruction, "entry"), writer, newName, options);
                }
                else
                {
                    throw std::runtime_error("unrecognized delta instruction '" + kind + "': cannot apply delta");
                }
                // Keys are paths, so a/b and a//b collide: the second throws after its entry was
                // already written, and the build fails.
                if (!expected.emplace(fs::path(newName), std::move(row)).second)
                {
                    throw std::runtime_error("Duplicate entry applying delta: " + newName);
                }
            }
            // Closed before returning, so the temporary file is complete when RebuildPackage
            // measures it.
            writer.Close();
            return expected;
        }

        void RebuildPackage(const PackageRef& oldRef, const fs::path& oldPath, const PackageRef& newRef,
                            const fs::path& newPath, ZipReader& delta, PackageDigestCache* digests)
        {
            // Nothing reaches newPath before Commit, so any throw before it leaves the previous
            // state under that name.
            TempFile rebuilt(newPath);
            ExpectedEntries expected = BuildPackage(oldRef, oldPath, newRef, delta, rebuilt.TempPath());
            const PackageMetadata actual = FileMetadata(rebuilt.TempPath());
            // This process wrote the package and has just measured it whole: the thumbprints and
            // the extraction of this session may use that measure instead of reading it twice more.
            const auto commit = [&] {
                rebuilt.Commit();
                if (digests != nullptr)
                {
                    digests->Written(newPath, actual);
                }
            };
            // A package equal to the ref in size and digest needs no entry checks and no metadata
            // file, since the ref already states both.
            if (actual.size == newRef.size && actual.sha256 == newRef.sha256)
            {
                commit();
                return;
            }
            TARVLIB_LOG(LogLevel::Info)
                << "Delta-generated package doesn't match package-ref size/hash; perhaps the compression method has "
                   "changed: final size="
                << actual.size << "; package-ref size=" << newRef.size << "; final sha256=" << actual.sha256
                << "; package-ref sha256=" << newRef.sha256;
            // When the bytes differ, each entry's size, stored digest and content must still match
            // what the delta promised; a failure throws before Commit.
            VerifyAppliedDelta(rebuilt.TempPath(), PackageFilename(newRef), expected);
            commit();
            // The metadata file records the measured size and digest, which differ from the ref's,
            // and is written only once the package is in place.
            WritePackageMetadata(PackageMetadataPath(newPath), actual);
        }

        void CheckRelated(const PackageRef& oldRef, const PackageRef& newRef)
        {
            if (oldRef.name != newRef.name)
            {
                throw std::logic_error("cannot apply package delta to unrelated packages");
            }
            // The same version with a different nonce counts as a different package, so a delta
            // between them is allowed.
            if (oldRef.version == newRef.version && oldRef.nonce == newRef.nonce)
            {
                throw std::logic_error("cannot apply package delta to identical packages");
            }
        }
    } // namespace

    std::string PackageDeltaName(const PackageRef& from, const PackageRef& to)
    {
        const auto incomplete = [](const PackageRef& ref) {
            return ref.name.empty() || ref.version.empty() || ref.nonce.empty();
        };
        if (incomplete(from))
        {
            throw std::logic_error("Internal error: cannot calculate package delta: 'from' missing name/version/nonce");
        }
        if (incomplete(to))
        {
            throw std::logic_error("Internal error: cannot calculate package delta: 'to' missing name/version/nonce");
        }
        if (from.name != to.name)
        {
            throw std::logic_error("Internal error: cannot calculate package delta: unrelated packages");
        }
        if (from.version == to.version && from.nonce == to.nonce)
        {
            throw std::logic_error("Internal error: cannot calculate package delta: same package");
        }
        // Example: name core, from version 1.2 nonce a, to version 1.3 nonce b gives
        // core_1.2.a_1.3.b.dat.
        return from.name + "_" + from.version + "." + from.nonce + "_" + to.version + "." + to.nonce + ".dat";
    }

    void ApplyPackageDelta(const PackageRef& oldRef, const fs::path& oldPath, const PackageRef& newRef,
                           const fs::path& newPath, const fs::path& deltaPath,
                           const tarvlib::crypto::TrustStore& trustStore, PackageDigestCache* digests)
    {
        // The whole delta file is read into memory and its signature checked before the refs are
        // compared or the zip is opened.
        const std::string file = tarvlib::filesystem::ReadFile(deltaPath, std::ios_base::binary);
        const std::string body = ReadSignedFile(file, trustStore);
        CheckRelated(oldRef, newRef);
        // The delta zip's entries are opened with the new package's filename as password.
        ZipReader delta = ZipReader::FromMemory(body, PackageFilename(newRef));
        RebuildPackage(oldRef, oldPath, newRef, newPath, delta, digests);
    }

    void ApplyPackageDeltaZip(const PackageRef& oldRef, const fs::path& oldPath, const PackageRef& newRef,
                              const fs::path& newPath, const fs::path& deltaPath)
    {
        CheckRelated(oldRef, newRef);
        ZipReader delta(deltaPath, PackageFilename(newRef));
        // No digest cache is passed, so nothing measured here is remembered for the session.
        RebuildPackage(oldRef, oldPath, newRef, newPath, delta, nullptr);
    }

    void VerifyAppliedDelta(const fs::path& package, const std::optional<std::string>& password, ExpectedEntries& expected)
    {
        ZipReader reader(package, password);
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
        {
            const mz_zip_file info = reader.CurrentFileInfo();
            // These attribute helpers return MZ_OK when the entry has the attribute, so MZ_OK
            // means a directory here and a link below.
            if (tarvlib::zip::mz::mz_zip_attrib_is_dir(info.external_fa, info.version_madeby) == tarvlib::zip::mz::MZ_OK)
            {
                throw std::runtime_error("VerifyAppliedDelta: Unexpected directory entry in package");
            }
            if (tarvlib::zip::mz::mz_zip_attrib_is_symlink(info.external_fa, info.version_madeby) == tarvlib::zip::mz::MZ_OK)
            {
                throw std::runtime_error("VerifyAppliedDelta: Unexpected symlink entry in package");
            }
            const std::string name(info.filename, info.filename_size);
            // The stored digest is raw bytes; hex-encoding it puts both sides of the comparison in
            // hex.
            const std::string storedHex =
                tarvlib::crypto::HexEncode(tarvlib::zip::GetHashExtraField(info, kSha256HashId, kSha256Size));
            // Looked up by path, the same key type BuildPackage recorded.
            const auto row = expected.find(fs::path(name));
            if (row == expected.end())
            {
                throw std::runtime_error("VerifyAppliedDelta: Unexpected item in package: " + name);
            }
            VerifyMetadata(name, PackageMetadata{static_cast<std::uint64_t>(info.uncompressed_size), storedHex},
                           PackageMetadata{row->second.size, tarvlib::crypto::HexEncode(row->second.sha256)});
            // Checks that the content really matches the stored digest that VerifyMetadata just
            // compared with the expected one.
            VerifyPackageContentHash(reader, storedHex);
            // Erasing the row makes a second entry with the same name fail as unexpected, and
            // leaves only missing names in the table.
            expected.erase(row);
        }
        // Any row left means an instruction's entry is absent from the zip.
        if (!expected.empty())
        {
            throw std::runtime_error("VerifyAppliedDelta: Expected item(s) missing from package");
        }
    }

    void VerifyPackageContentHash(ZipReader& reader, const std::string& expectedHex)
    {
        // Hashes the decoded content of the current entry, so the reader must already be
        // positioned on it.
        ZipEntry entry = reader.OpenCurrentEntry(false);
        const EntryCloser closer{entry};
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        std::vector<char> buffer(kCopyChunk);
        while (true)
        {
            const int32_t count = entry.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (count < 0)
            {
                // The negative zip error code is put in the message as a number.
                throw std::runtime_error("VerifyPackageContentHash: Error reading from zip file: " + std::to_string(count));
            }
            if (count == 0)
            {
                break;
            }
            digest.update(buffer.data(), static_cast<std::size_t>(count));
        }
        const std::string actual = digest.hexDigest(tarvlib::crypto::Sha256);
        if (actual != expectedHex)
        {
            throw std::runtime_error("VerifyPackageContentHash: Hash mismatch. Expected: " + expectedHex +
                                     ". Actual: " + actual);
        }
    }
} // namespace tarvlib::vesk3

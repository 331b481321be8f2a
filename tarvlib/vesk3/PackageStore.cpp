/*
 * Checks stored package files before they are opened as zips, and reads and writes the JSON
 * metadata files kept beside them. LoadPackageWith first takes the file's real size and SHA-256,
 * through the digest cache when one is given. It then compares these with the metadata file when
 * one is present and agrees, and otherwise with the ref. Only after a check passes is the zip
 * opened, with PackageFilename as its password. Metadata is parsed and produced with rapidjson on
 * a throwing allocator, and written through TempFileWriter.
 */
#include "tarvlib/vesk3/PackageStore.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/rapidjson/ThrowingAllocator.h"
#include "tarvlib/vesk3/PackageDigestCache.h"
#include "tarvlib/vesk3/TempFileWriter.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        using Allocator = ::rapidjson::MemoryPoolAllocator<tarvlib::rapidjson::ThrowingAllocator>;
        using Document = ::rapidjson::GenericDocument<::rapidjson::UTF8<>, Allocator, tarvlib::rapidjson::ThrowingAllocator>;
        using Value = Document::ValueType;
        using Pointer = ::rapidjson::GenericPointer<Value, tarvlib::rapidjson::ThrowingAllocator>;

        // The size comes from file_size, not from the read, and a missing file throws here before
        // any hashing starts.
        PackageMetadata ActualMetadata(const std::filesystem::path& packageFile, PackageDigestCache* digests)
        {
            std::error_code error;
            const std::uint64_t size = std::filesystem::file_size(packageFile, error);
            if (error)
            {
                // Errors of the system or generic category are rethrown with the same value under
                // the library's own category; any other category is kept as it is.
                const bool systemError =
                    error.category() == std::system_category() || error.category() == std::generic_category();
                throw std::system_error(error.value(),
                                        systemError ? tarvlib::string::TarvlibErrorCategory() : error.category(),
                                        "LoadPackage " + packageFile.string() + ": file_size");
            }
            // A fresh measure pairs the size taken above with a SHA-256 over the whole stream;
            // with a cache, Measure may return a stored pair and never run this.
            const auto measure = [&] {
                tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
                std::ifstream stream(packageFile, std::ios::binary);
                digest.updateFromStream(stream);
                return PackageMetadata{size, digest.hexDigest(tarvlib::crypto::Sha256)};
            };
            // Without a cache, every load reads and hashes the whole file.
            return digests != nullptr ? digests->Measure(packageFile, measure) : measure();
        }

        // True when the metadata file agrees with the package; a bad one is logged and removed.
        bool MetadataAgrees(const std::filesystem::path& packageFile, const std::filesystem::path& metadataFile,
                            const PackageMetadata& actual)
        {
            try
            {
                // A parse failure of the metadata file and a mismatch both throw, and both end in
                // the catch below.
                VerifyMetadata(packageFile, actual, ReadPackageMetadata(metadataFile));
                return true;
            }
            catch (const std::exception& e)
            {
                TARVLIB_LOG(LogLevel::Error) << "Failed to load package with metadata file: "
                                             << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
            }
            // This is reached only after a failure; removing the file stops later loads from
            // trying it again.
            TARVLIB_LOG(LogLevel::Info) << "Removing bad metadata file: " << metadataFile;
            std::error_code error;
            // The error_code overload is used so that a failed removal is only logged and the load
            // goes on with the ref's values.
            std::filesystem::remove(metadataFile, error);
            if (error)
            {
                TARVLIB_LOG(LogLevel::Error) << "Failed to removed metadata file '" << metadataFile
                                             << "': " << tarvlib::string::FormatSystemError(error.value());
            }
            TARVLIB_LOG(LogLevel::Info) << "Falling back to trying the expected size and checksum from the package ref";
            return false;
        }

        tarvlib::zip::ZipReader LoadPackageWith(
            const PackageRef& ref, const std::filesystem::path& packageFile, PackageDigestCache* digests)
        {
            const PackageMetadata actual = ActualMetadata(packageFile, digests);
            const std::filesystem::path metadataFile = PackageMetadataPath(packageFile);
            const auto status = std::filesystem::status(metadataFile);
            // A missing metadata file gives not_found without throwing; any other existing type,
            // even a directory, counts as present and goes to MetadataAgrees.
            const bool metadataPresent =
                status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
            if (!metadataPresent || !MetadataAgrees(packageFile, metadataFile, actual))
            {
                // This throws on a mismatch, so the zip below is opened only for a file that
                // passed one of the two checks.
                VerifyMetadata(packageFile, actual, PackageMetadata{ref.size, ref.sha256});
            }
            return tarvlib::zip::ZipReader(packageFile, PackageFilename(ref));
        }
    } // namespace

    tarvlib::zip::ZipReader LoadPackage(const PackageRef& ref, const std::filesystem::path& packageFile)
    {
        return LoadPackageWith(ref, packageFile, nullptr);
    }

    tarvlib::zip::ZipReader LoadPackage(
        const PackageRef& ref, const std::filesystem::path& packageFile, PackageDigestCache& digests)
    {
        return LoadPackageWith(ref, packageFile, &digests);
    }

    // Example: name "a", version "1.0", nonce "n1" give "a_1.0.n1".
    std::string PackageFilename(const PackageRef& ref) { return ref.name + "_" + ref.version + "." + ref.nonce; }

    std::filesystem::path PackageMetadataPath(const std::filesystem::path& packageFile)
    {
        // The path is copied so the caller's path is left alone; only the last extension is
        // replaced ("p.tar.zip" becomes "p.tar.metadata"), and a path with none gains ".metadata".
        return std::filesystem::path(packageFile).replace_extension("metadata");
    }

    PackageMetadata ReadPackageMetadata(const std::filesystem::path& metadataFile)
    {
        std::ifstream stream(metadataFile);
        // The whole file is read into memory first, so the parser works on one contiguous buffer
        // wrapped in a MemoryStream.
        const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        ::rapidjson::MemoryStream memory(text.data(), text.size());
        ::rapidjson::EncodedInputStream<::rapidjson::UTF8<>, ::rapidjson::MemoryStream> input(memory); // skips a BOM
        Document document;
        // Iterative parsing keeps deeply nested input off the call stack.
        document.ParseStream<::rapidjson::kParseIterativeFlag, ::rapidjson::UTF8<>>(input);
        if (document.HasParseError())
        {
            throw std::runtime_error(std::string("JSON parse error '") + ::rapidjson::GetParseError_En(document.GetParseError()) +
                                     "' at offset " + std::to_string(document.GetErrorOffset()));
        }
        PackageMetadata metadata;
        // A member that is missing or of the wrong type leaves the field at its default.
        if (const Value* size = Pointer("/size").Get(document); size != nullptr && size->IsUint64())
        {
            metadata.size = size->GetUint64();
        }
        if (const Value* sha256 = Pointer("/sha256").Get(document); sha256 != nullptr && sha256->IsString())
        {
            // Copying with the explicit length keeps the whole string, including any embedded NUL
            // bytes.
            metadata.sha256.assign(sha256->GetString(), sha256->GetStringLength());
        }
        return metadata;
    }

    void WritePackageMetadata(const std::filesystem::path& metadataFile, const PackageMetadata& metadata)
    {
        Document document;
        document.SetObject();
        Pointer("/size").Set(document, metadata.size);
        // StringRef does not copy; `metadata` outlives the Accept call below, so the reference
        // stays valid.
        Pointer("/sha256").Set(document, ::rapidjson::StringRef(metadata.sha256.data(), metadata.sha256.size()));
        ::rapidjson::GenericStringBuffer<::rapidjson::UTF8<>, tarvlib::rapidjson::ThrowingAllocator> buffer;
        ::rapidjson::Writer<decltype(buffer), ::rapidjson::UTF8<>, ::rapidjson::UTF8<>, tarvlib::rapidjson::ThrowingAllocator>
            writer(buffer);
        document.Accept(writer);

        // Commit comes last, after the bytes are flushed and the descriptor is closed, so the
        // final name only appears once the contents are complete.
        TempFileWriter file(metadataFile);
        file.Write(buffer.GetString(), buffer.GetSize());
        file.Flush();
        tarvlib::raii::Close(file.Descriptor());
        file.Commit();
    }

    void VerifyMetadata(const std::filesystem::path& file, const PackageMetadata& actual, const PackageMetadata& expected)
    {
        // This check comes first, so an empty measured digest fails even when the expected digest
        // is empty too.
        if (actual.sha256.empty())
        {
            throw std::runtime_error("VerifyMetadata: Missing checksum");
        }
        // Size is compared before the digest, so a file that differs in both is reported as a size
        // mismatch.
        if (actual.size != expected.size)
        {
            throw std::runtime_error("VerifyMetadata: Size mismatch: '" + file.string() + "'. Expected: '" +
                                     std::to_string(expected.size) + "'. Actual: '" + std::to_string(actual.size) + "'.");
        }
        if (actual.sha256 != expected.sha256)
        {
            throw std::runtime_error("VerifyMetadata: Checksum mismatch: '" + file.string() + "'. Expected: '" +
                                     expected.sha256 + "'. Actual: '" + actual.sha256 + "'.");
        }
    }
} // namespace tarvlib::vesk3

#pragma once

#include "tarvlib/zip/ZipEntry.h"
#include "tarvlib/zip/ZipErrorCategory.h"
#include "tarvlib/zip/mz/ZipFileInfo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvlib::zip
{
    namespace mz
    {
        class IStream;
        class ZipArchiveReader;
    } // namespace mz

    // Reads a zip archive from a file or from memory. Failures of the zip layer throw
    // std::system_error with the layer's code in ZipErrorCategory. One entry is open at a time;
    // records returned for an entry point into the reader's memory until it moves on.
    class ZipReader
    {
    public:
        using MemberVisitor = std::function<void(const std::filesystem::path&, const mz_zip_file&)>;

        explicit ZipReader(const std::filesystem::path& file, std::optional<std::string> password = std::nullopt);
        // Reads `data` in place: the buffer must outlive the reader. Sizes of 2 GiB and more
        // throw gsl::narrowing_error.
        static ZipReader FromMemory(std::string_view data, std::optional<std::string> password = std::nullopt);

        ~ZipReader();
        ZipReader(ZipReader&&) noexcept;
        ZipReader& operator=(ZipReader&&) = delete;
        ZipReader(const ZipReader&) = delete;
        ZipReader& operator=(const ZipReader&) = delete;

        // False for an empty archive and on any failure.
        bool GotoFirstEntry();
        // False at the end of the list; other failures throw.
        bool GotoNextEntry();
        mz_zip_file CurrentFileInfo();
        ZipEntry OpenCurrentEntry(bool raw, const std::optional<std::string>& password = std::nullopt);
        // Finds the entry by its exact (case-sensitive) stored name and opens it.
        ZipEntry Entry(const std::filesystem::path& name, bool raw,
                       const std::optional<std::string>& password = std::nullopt);
        // Calls the visitor (if any) for every entry in central-directory order; returns the count.
        uint64_t Members(const MemberVisitor& visitor);

    private:
        ZipReader(std::unique_ptr<mz::IStream> stream, std::optional<std::string> password);

        std::unique_ptr<mz::IStream> stream_;
        std::unique_ptr<mz::ZipArchiveReader> zip_;
        std::optional<std::string> password_;
    };

    // The whole content of an open entry, read in 64 KiB chunks.
    std::string ReadEntry(ZipEntry& entry);

    // The digest stored for the entry in its hash extra field (id 0x1A51: u16 algorithm, u16
    // digest size, digest), or an empty string. The result has exactly `expectedSize` bytes.
    // `expectedSize` above 256 throws std::invalid_argument.
    std::string GetHashExtraField(const mz_zip_file& info, uint16_t algorithm, uint16_t expectedSize);
} // namespace tarvlib::zip

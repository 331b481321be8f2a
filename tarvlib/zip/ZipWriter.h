#pragma once

#include "tarvlib/zip/mz/ZipFileInfo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvlib::zip
{
    namespace mz
    {
        class IStream;
        class DiskStream;
        class MemStream;
    } // namespace mz

    // Writes a zip archive whose bytes depend only on what the caller hands over: entry names
    // in call order, contents, method and level, password and AES salt, and SHA-256 digests.
    // No time stamps, fixed attributes (0600), sizes and CRC in data descriptors, a fixed
    // LZMA/deflate set-up and the caller's AES salt. Entries are written one after another;
    // only the central directory is kept in memory until Close. Limits: 65535 entries, sizes
    // and offsets up to 0xFFFFFFFE, central directory within 2 GiB.
    class ZipWriter
    {
    public:
        struct EntryOptions
        {
            uint16_t compressionMethod = 0; // 0 stored, 8 deflate, 14 LZMA
            int8_t level = 0;
            uint16_t flag = 0; // extra general-purpose bits; the writer adds its own
            std::optional<std::string> password; // WinZip AES-256 under this password
            std::optional<std::string> salt;     // its first 16 bytes are the AES salt
            uint32_t crc32 = 0;                  // raw entries: CRC-32 of the plain content
            uint64_t uncompressedSize = 0;       // raw entries: size of the plain content
        };

        class EntryWriter
        {
        public:
            ~EntryWriter();
            EntryWriter(EntryWriter&& other) noexcept;
            EntryWriter& operator=(EntryWriter&&) = delete;
            EntryWriter(const EntryWriter&) = delete;
            EntryWriter& operator=(const EntryWriter&) = delete;

            void Write(std::string_view data);
            // Only algorithm 23 (SHA-256) with a 32-byte digest; once per entry.
            void SetHash(uint16_t algorithm, const std::string& digest);
            void Finish();

        private:
            friend class ZipWriter;
            EntryWriter(ZipWriter* writer, bool raw, std::string storedName, const mz_zip_file& header);

            ZipWriter* writer_;
            bool finished_ = false;
            bool raw_;
            std::string storedName_;
            mz_zip_file header_;
            std::unique_ptr<mz::IStream> encryption_;
            std::unique_ptr<mz::IStream> compression_;
            std::optional<std::string> digest_;
        };

        explicit ZipWriter(const std::filesystem::path& path);
        ~ZipWriter();
        ZipWriter(const ZipWriter&) = delete;
        ZipWriter& operator=(const ZipWriter&) = delete;

        // Writes the local header and sets up the entry's streams. For a raw entry the caller
        // writes the stored bytes (already compressed and encrypted) and gives CRC and size.
        EntryWriter Entry(const std::filesystem::path& name, const EntryOptions& options, bool raw);
        // Appends the central directory and the end record and closes the file.
        void Close();

    private:
        void WriteHeader(mz::IStream& stream, const std::string& name, const mz_zip_file& record, bool local,
                         const std::optional<std::string>& digest);
        void WriteDataDescriptor(const mz_zip_file& record);
        void AppendCentralRecord(const std::string& name, const mz_zip_file& record,
                                 const std::optional<std::string>& digest);

        std::unique_ptr<mz::DiskStream> file_;
        std::unique_ptr<mz::MemStream> centralDirectory_;
        uint16_t entryCount_ = 0;
    };
} // namespace tarvlib::zip

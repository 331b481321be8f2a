#pragma once

#include "tarvlib/zip/mz/IStream.h"
#include "tarvlib/zip/mz/ZipFileInfo.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvlib::zip::mz
{
    // Reads a zip archive from an open stream (borrowed; it must outlive the reader).
    //
    // Open finds the end-of-central-directory record from the end, checking every candidate
    // against the archive's own numbers, so archives behind a prefix (self-extractors, signed
    // containers) and archives followed by trailing bytes are found. Zip64 end records and
    // Zip64 extra fields are understood. The central directory is held in memory.
    //
    // Entry reads (not raw) decrypt WinZip AES and decompress stored, deflate and LZMA data,
    // and at the end check the size, the CRC-32 (except AE-2) and the AES authentication code:
    // a mismatch turns the final read into a negative code. Data that would inflate past the
    // declared size is refused (MZ_DATA_ERROR).
    class ZipArchiveReader
    {
    public:
        ZipArchiveReader();
        ~ZipArchiveReader();
        ZipArchiveReader(const ZipArchiveReader&) = delete;
        ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

        int32_t Open(IStream& stream);
        void Close();

        // MZ_OK, MZ_END_OF_LIST at the end, or a format error.
        int32_t GotoFirstEntry();
        int32_t GotoNextEntry();
        // Moves to the first entry named `name`; MZ_END_OF_LIST when there is none.
        int32_t LocateEntry(const std::string& name, bool ignoreCase);
        // The current entry's record (see mz_zip_file for the pointers' lifetime).
        int32_t EntryGetInfo(mz_zip_file& info) const;

        // `password` may be null. Raw opens give the stored bytes.
        int32_t EntryReadOpen(bool raw, const char* password);
        int32_t EntryRead(void* buffer, int32_t size);
        int32_t EntryReadClose();

        uint64_t EntryCount() const { return entryCount_; }

    private:
        struct EndRecord
        {
            uint64_t entries = 0;
            uint64_t cdSize = 0;
            uint64_t cdOffset = 0;
            int64_t cdEnd = 0; // where the central directory ends in the stream
        };

        int32_t FindEndRecord(EndRecord& found);
        // The last end record candidate within `window` bytes of the end that checks out.
        int32_t ScanForEndRecord(int64_t window, EndRecord& found);
        bool ReadEndCandidate(const std::vector<uint8_t>& tail, int64_t tailStart, int64_t position,
                              EndRecord& record);
        void ReadZip64End(int64_t endPosition, EndRecord& record);
        bool CheckCentralDirectory(const EndRecord& record, int64_t& shift);
        int32_t ParseCurrentEntry();
        int32_t ReadExtraFields();
        int32_t SeekToEntryData();
        int32_t OpenEntryStreams(bool raw, const char* password);
        int32_t FinishEntry();
        bool BuildNameIndex();

        IStream* stream_ = nullptr;
        int64_t streamSize_ = 0;
        int64_t shift_ = 0;           // bytes in front of the archive
        int64_t cdStart_ = 0;         // where the central directory starts in the stream
        uint64_t entryCount_ = 0;
        std::vector<char> centralDirectory_;
        // Exact-name lookups: stored name -> (entry index, record offset) of its first entry,
        // built at the first lookup so that opening entries by name stays linear overall.
        std::unordered_map<std::string, std::pair<uint64_t, std::size_t>> nameIndex_;
        bool nameIndexBuilt_ = false;
        bool nameIndexUsable_ = false;

        bool haveEntry_ = false;
        uint64_t entryIndex_ = 0;
        std::size_t entryOffset_ = 0; // of the current record inside centralDirectory_
        std::size_t entryLength_ = 0;
        mz_zip_file info_;
        std::string name_;
        std::string comment_;

        std::unique_ptr<IStream> crypt_;
        std::unique_ptr<IStream> compress_;
        bool entryOpen_ = false;
        bool entryRaw_ = false;
        int32_t entryResult_ = 1; // 1 while reading; then 0 or the final error
        uint32_t crc_ = 0;
        bool authenticated_ = false; // the open entry is read through the AES layer and its code
        int64_t produced_ = 0;
    };
} // namespace tarvlib::zip::mz

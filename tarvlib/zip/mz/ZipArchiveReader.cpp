/*
 * Reads a zip archive from a borrowed stream. Open scans back from the end for an end record,
 * keeps the first candidate whose numbers fit the stream, and loads the whole central directory
 * into memory. The gap between where the directory really starts and where the record says it
 * starts becomes shift_, which is added to every local header offset. Navigation steps through
 * records in that buffer by offset and fills info_. EntryReadOpen stacks a decompressor over an
 * AES or bounded raw layer; EntryRead counts size and CRC and checks both at end of data. Every
 * move to another entry first closes any open entry.
 */
#include "tarvlib/zip/mz/ZipArchiveReader.h"

#include "tarvlib/base/LittleEndian.h"
#include "tarvlib/zip/mz/ZipRecordSignatures.h"

#include "tarvlib/zip/mz/DeflateStream.h"
#include "tarvlib/zip/mz/LzmaStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/MzError.h"
#include "tarvlib/zip/mz/RawStream.h"
#include "tarvlib/zip/mz/StreamIo.h"
#include "tarvlib/zip/mz/WinZipAesStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <strings.h>

namespace tarvlib::zip::mz
{
    namespace
    {
        // Fixed sizes in bytes of each record before its variable-length name, extra field or
        // comment.
        constexpr int64_t END_SIZE = 22;
        constexpr int64_t ZIP64_LOCATOR_SIZE = 20;
        constexpr int64_t ZIP64_END_SIZE = 56;
        constexpr std::size_t CENTRAL_SIZE = 46;
        constexpr int64_t LOCAL_SIZE = 30;
        // How far back from the end the end record is looked for: a full comment, the Zip64
        // records and room for trailing data such as appended signatures.
        constexpr int64_t END_SEARCH_SIZE = 1 << 20;
        // Where nearly every archive has it: within the longest comment of the end. That much is
        // read first, and the whole search window only when nothing there is an end record.
        constexpr int64_t NEAR_END_SEARCH_SIZE = END_SIZE + 0xFFFF;

        // Read unaligned little-endian values with no bounds check, so every caller checks the
        // length first.
        uint16_t U16(const void* at) { return tarvlib::bytes::LoadLittleEndian<uint16_t>(at); }
        uint32_t U32(const void* at) { return tarvlib::bytes::LoadLittleEndian<uint32_t>(at); }
        uint64_t U64(const void* at) { return tarvlib::bytes::LoadLittleEndian<uint64_t>(at); }

        // A DOS date-time keeps the date in the high 16 bits and the time in the low 16. For
        // example 0x00210000 has year field 0 (1980), month field 1 and day 1, with time fields 0,
        // giving local midnight on 1 January 1980. Seconds are stored in 2-second units.
        time_t DosDateToTime(uint32_t dos)
        {
            // A zero value would give month -1 and day 0, which mktime would roll back into 1979,
            // so it maps to 0 instead.
            if (dos == 0)
            {
                return 0;
            }
            std::tm when{};
            when.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
            when.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
            when.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
            when.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
            when.tm_min = static_cast<int>((dos >> 5) & 0x3F);
            when.tm_sec = static_cast<int>((dos & 0x1F) * 2);
            // -1 lets mktime decide daylight saving, because the fields are read as local time.
            when.tm_isdst = -1;
            return std::mktime(&when);
        }

        // Seeks, then reads exactly `size` bytes; a short read counts as MZ_READ_ERROR. This moves
        // the stream's position, so sequential readers must seek again.
        int32_t ReadAt(IStream& stream, int64_t position, void* buffer, int32_t size)
        {
            if (stream.Seek(position, MZ_SEEK_SET) != MZ_OK)
            {
                return MZ_SEEK_ERROR;
            }
            return ReadExact(stream, buffer, size) == MZ_OK ? MZ_OK : MZ_READ_ERROR;
        }
    } // namespace

    ZipArchiveReader::ZipArchiveReader() = default;

    ZipArchiveReader::~ZipArchiveReader()
    {
        Close();
    }

    void ZipArchiveReader::Close()
    {
        // Entry streams read through stream_, so they are dropped before the pointer is cleared.
        // Open sets streamSize_, shift_ and cdStart_ again before they are used.
        EntryReadClose();
        stream_ = nullptr;
        centralDirectory_.clear();
        nameIndex_.clear();
        nameIndexBuilt_ = false;
        nameIndexUsable_ = false;
        haveEntry_ = false;
        entryCount_ = 0;
    }

    int32_t ZipArchiveReader::Open(IStream& stream)
    {
        // Starting from Close means a failed Open leaves an empty reader and not the previous
        // archive.
        Close();
        if (stream.Seek(0, MZ_SEEK_END) != MZ_OK)
        {
            return MZ_SEEK_ERROR;
        }
        streamSize_ = stream.Tell();
        if (streamSize_ < 0)
        {
            return MZ_TELL_ERROR;
        }
        // The scan and its checks read through stream_, so it is set before FindEndRecord and
        // cleared again on failure.
        stream_ = &stream;
        EndRecord record;
        int32_t rc = FindEndRecord(record);
        if (rc == MZ_OK)
        {
            // CheckCentralDirectory has already limited cdSize to INT32_MAX, so the int32_t cast
            // keeps the value.
            centralDirectory_.resize(static_cast<std::size_t>(record.cdSize));
            rc = ReadAt(stream, cdStart_, centralDirectory_.data(), static_cast<int32_t>(record.cdSize));
        }
        if (rc != MZ_OK)
        {
            stream_ = nullptr;
            centralDirectory_.clear();
            return rc;
        }
        // CheckCentralDirectory has already bounded the count by cdSize / 46.
        entryCount_ = record.entries;
        return MZ_OK;
    }

    int32_t ZipArchiveReader::FindEndRecord(EndRecord& found)
    {
        // The near window holds the last candidates of the whole window, scanned in the same
        // order, so both ways find the same record.
        if (streamSize_ > NEAR_END_SEARCH_SIZE && ScanForEndRecord(NEAR_END_SEARCH_SIZE, found) == MZ_OK)
        {
            return MZ_OK;
        }
        // Used for streams no longer than the near window and for end records further back. The
        // window is 1,048,576 bytes, or the whole stream when that is shorter.
        return ScanForEndRecord(END_SEARCH_SIZE, found);
    }

    int32_t ZipArchiveReader::ScanForEndRecord(int64_t window, EndRecord& found)
    {
        // For example, a 100,000-byte stream with the 65,557-byte near window gives tailStart
        // 34,443. With the 1 MiB window it gives tailStart 0, so the whole stream is read.
        const int64_t tailStart = std::max<int64_t>(0, streamSize_ - window);
        std::vector<uint8_t> tail(static_cast<std::size_t>(streamSize_ - tailStart));
        // A tail shorter than 22 bytes cannot hold an end record.
        if (tail.size() < END_SIZE)
        {
            return MZ_FORMAT_ERROR;
        }
        if (const int32_t rc = ReadAt(*stream_, tailStart, tail.data(), static_cast<int32_t>(tail.size()));
            rc != MZ_OK)
        {
            return rc;
        }
        // Scans backwards from the last offset where a full record fits. A signature that appears
        // in a comment or trailing data but fails the checks is skipped, and the next earlier one
        // is tried.
        for (int64_t at = static_cast<int64_t>(tail.size()) - END_SIZE; at >= 0; --at)
        {
            if (U32(&tail[static_cast<std::size_t>(at)]) != END_SIGNATURE)
            {
                continue;
            }
            EndRecord record;
            int64_t shift = 0;
            if (ReadEndCandidate(tail, tailStart, tailStart + at, record) && CheckCentralDirectory(record, shift))
            {
                found = record;
                shift_ = shift;
                // Computed from the record's physical end, not from its stored offset, so archives
                // with a prefix still work.
                cdStart_ = record.cdEnd - static_cast<int64_t>(record.cdSize);
                return MZ_OK;
            }
        }
        return MZ_FORMAT_ERROR;
    }

    bool ZipArchiveReader::ReadEndCandidate(const std::vector<uint8_t>& tail, int64_t tailStart, int64_t position,
                                            EndRecord& record)
    {
        const uint8_t* end = &tail[static_cast<std::size_t>(position - tailStart)];
        const uint16_t disk = U16(end + 4);
        const uint16_t cdDisk = U16(end + 6);
        const uint16_t entriesOnDisk = U16(end + 8);
        // The comment length is at offset 20. Bytes may follow the comment, but the comment itself
        // must fit inside the stream.
        const uint16_t comment = U16(end + 20);
        if (position + END_SIZE + comment > streamSize_)
        {
            return false;
        }
        record.entries = U16(end + 10);
        record.cdSize = U32(end + 12);
        record.cdOffset = U32(end + 16);
        record.cdEnd = position;
        // A saturated field means the real value is only in a Zip64 record.
        const bool zip64Marked = record.entries == 0xFFFF || record.cdSize == 0xFFFFFFFF || record.cdOffset == 0xFFFFFFFF;
        // ReadZip64End needs room for a locator in front of the candidate.
        if (position >= ZIP64_LOCATOR_SIZE)
        {
            ReadZip64End(position, record);
        }
        // cdEnd still equals position only when no Zip64 record was taken. For example, entries
        // 0xFFFF with no locator is rejected here, as is any nonzero disk number or an on-disk
        // count that differs from the total.
        if (record.cdEnd == position && (zip64Marked || disk != 0 || cdDisk != 0 || entriesOnDisk != record.entries))
        {
            return false; // split archives are not supported, and a marked Zip64 needs its record
        }
        return true;
    }

    void ZipArchiveReader::ReadZip64End(int64_t endPosition, EndRecord& record)
    {
        // On any failure the record is left untouched, which tells ReadEndCandidate that no Zip64
        // data was found.
        uint8_t locator[ZIP64_LOCATOR_SIZE];
        if (ReadAt(*stream_, endPosition - ZIP64_LOCATOR_SIZE, locator, sizeof locator) != MZ_OK ||
            U32(locator) != ZIP64_LOCATOR_SIGNATURE)
        {
            return;
        }
        // The Zip64 end record sits right before the locator (no extensible data is written by
        // anyone in practice); its recorded offset would not allow for a prefix.
        const int64_t position = endPosition - ZIP64_LOCATOR_SIZE - ZIP64_END_SIZE;
        uint8_t zip64[ZIP64_END_SIZE];
        // Offsets 16 and 20 hold the disk numbers, which must both be zero. The on-disk entry
        // count at 24 must equal the total at 32, so only single-disk archives pass.
        if (position < 0 || ReadAt(*stream_, position, zip64, sizeof zip64) != MZ_OK ||
            U32(zip64) != ZIP64_END_SIGNATURE || U32(zip64 + 16) != 0 || U32(zip64 + 20) != 0 ||
            U64(zip64 + 24) != U64(zip64 + 32))
        {
            return;
        }
        record.entries = U64(zip64 + 32);
        record.cdSize = U64(zip64 + 40);
        record.cdOffset = U64(zip64 + 48);
        // The directory ends where the Zip64 end record starts. The change in cdEnd is also how
        // ReadEndCandidate detects success.
        record.cdEnd = position;
    }

    bool ZipArchiveReader::CheckCentralDirectory(const EndRecord& record, int64_t& shift)
    {
        // Every central record takes at least 46 bytes, so the count is bounded by the size,
        // and the whole directory lies in front of its end record.
        if (record.cdSize > static_cast<uint64_t>(record.cdEnd) || record.entries > record.cdSize / CENTRAL_SIZE ||
            record.cdSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        {
            return false;
        }
        // The directory is taken to end right at the (Zip64) end record.
        const int64_t start = record.cdEnd - static_cast<int64_t>(record.cdSize);
        if (record.cdOffset > static_cast<uint64_t>(start))
        {
            return false;
        }
        // For example, a directory found at 1,000 whose record says 0 gives shift 1,000, meaning
        // 1,000 bytes of prefix. A stored offset beyond the found start would make the shift
        // negative, so it is rejected above.
        shift = start - static_cast<int64_t>(record.cdOffset);
        if (record.entries == 0)
        {
            // An empty archive may have cdSize 0, so there is nothing to read to confirm it.
            return true;
        }
        uint8_t signature[4];
        // A central signature at the computed start rules out stray end signatures whose numbers
        // happen to fit.
        return ReadAt(*stream_, start, signature, sizeof signature) == MZ_OK && U32(signature) == CENTRAL_SIGNATURE;
    }

    int32_t ZipArchiveReader::GotoFirstEntry()
    {
        // Any open entry is closed first, because its info is about to be replaced.
        EntryReadClose();
        haveEntry_ = false;
        if (stream_ == nullptr)
        {
            return MZ_PARAM_ERROR;
        }
        if (entryCount_ == 0)
        {
            return MZ_END_OF_LIST;
        }
        entryIndex_ = 0;
        entryOffset_ = 0;
        return ParseCurrentEntry();
    }

    int32_t ZipArchiveReader::GotoNextEntry()
    {
        EntryReadClose();
        // Advancing needs the current record's offset and length. After a failed parse the walk
        // has to restart with GotoFirstEntry.
        if (!haveEntry_)
        {
            return MZ_PARAM_ERROR;
        }
        haveEntry_ = false;
        if (entryIndex_ + 1 >= entryCount_)
        {
            return MZ_END_OF_LIST;
        }
        ++entryIndex_;
        entryOffset_ += entryLength_;
        return ParseCurrentEntry();
    }

    int32_t ZipArchiveReader::ParseCurrentEntry()
    {
        // min stops the unsigned subtraction from wrapping when the offset is past the buffer.
        // available then becomes 0, and the signature check fails.
        const std::size_t available = centralDirectory_.size() - std::min(entryOffset_, centralDirectory_.size());
        const char* record = centralDirectory_.data() + entryOffset_;
        if (available < CENTRAL_SIZE || U32(record) != CENTRAL_SIGNATURE)
        {
            return MZ_FORMAT_ERROR;
        }
        mz_zip_file info;
        info.version_madeby = U16(record + 4);
        info.version_needed = U16(record + 6);
        info.flag = U16(record + 8);
        info.compression_method = U16(record + 10);
        info.modified_date = DosDateToTime(U32(record + 12));
        info.crc = U32(record + 16);
        // Sizes and offset still hold their 32-bit values; ReadExtraFields replaces the saturated
        // 0xFFFFFFFF ones.
        info.compressed_size = U32(record + 20);
        info.uncompressed_size = U32(record + 24);
        info.filename_size = U16(record + 28);
        info.extrafield_size = U16(record + 30);
        info.comment_size = U16(record + 32);
        info.disk_number = U16(record + 34);
        info.internal_fa = U16(record + 36);
        info.external_fa = U32(record + 38);
        info.disk_offset = U32(record + 42);
        // For example, 46 + an 8-byte name + no extra field or comment gives 54, the step
        // GotoNextEntry takes to the next record.
        entryLength_ = CENTRAL_SIZE + info.filename_size + info.extrafield_size + info.comment_size;
        if (entryLength_ > available)
        {
            return MZ_FORMAT_ERROR;
        }
        // The copies give NUL-terminated strings that stay valid until the next parse. extrafield,
        // by contrast, points straight into centralDirectory_.
        name_.assign(record + CENTRAL_SIZE, info.filename_size);
        comment_.assign(record + CENTRAL_SIZE + info.filename_size + info.extrafield_size, info.comment_size);
        info.filename = name_.c_str();
        info.comment = comment_.c_str();
        info.extrafield = reinterpret_cast<const uint8_t*>(record + CENTRAL_SIZE + info.filename_size);
        // ReadExtraFields reads and updates info_, so it must be assigned first.
        info_ = info;
        if (const int32_t rc = ReadExtraFields(); rc != MZ_OK)
        {
            return rc;
        }
        // An entry counts as current only after both the record and its extra fields parse.
        haveEntry_ = true;
        return MZ_OK;
    }

    int32_t ZipArchiveReader::ReadExtraFields()
    {
        const uint8_t* field = info_.extrafield;
        std::size_t left = info_.extrafield_size;
        // Each field is a 2-byte type and a 2-byte size followed by its data. The loop stops when
        // fewer than 4 bytes remain.
        while (left >= 4)
        {
            const uint16_t type = U16(field);
            const uint16_t size = U16(field + 2);
            // The loop condition guarantees left >= 4, so left - 4 cannot wrap.
            if (size > left - 4)
            {
                break; // a damaged tail of the extra field is ignored, as other readers do
            }
            const uint8_t* data = field + 4;
            if (type == MZ_ZIP_EXTENSION_ZIP64)
            {
                // Present only for the fields whose 32-bit slot is saturated, in this order.
                std::size_t at = 0;
                // Fails when the field is too short, or when the value has its top bit set and
                // would be negative as int64_t.
                auto take64 = [&](int64_t& value) {
                    if (at + 8 > size)
                    {
                        return false;
                    }
                    value = static_cast<int64_t>(U64(data + at));
                    at += 8;
                    return value >= 0;
                };
                // For example, when only compressed_size is saturated, the field's first 8 bytes
                // are that size.
                if ((info_.uncompressed_size == 0xFFFFFFFF && !take64(info_.uncompressed_size)) ||
                    (info_.compressed_size == 0xFFFFFFFF && !take64(info_.compressed_size)) ||
                    (info_.disk_offset == 0xFFFFFFFF && !take64(info_.disk_offset)))
                {
                    return MZ_FORMAT_ERROR;
                }
                info_.zip64 = 1;
            }
            else if (type == MZ_ZIP_EXTENSION_AES && size >= 7 && (info_.flag & MZ_ZIP_FLAG_ENCRYPTED) != 0 &&
                     info_.compression_method == MZ_COMPRESS_METHOD_AES)
            {
                // Only an entry flagged encrypted with method 99 is a WinZip AES entry; the
                // field on any other entry must not change how it is read or checked.
                info_.aes_version = U16(data);
                // Version is at offset 0 and strength at 4; bytes 2 and 3 are skipped. The real
                // method at 5 is why at least 7 bytes are needed.
                info_.aes_strength = data[4];
                info_.compression_method = U16(data + 5);
            }
            field += 4 + size;
            left -= 4 + size;
        }
        return MZ_OK;
    }

    bool ZipArchiveReader::BuildNameIndex()
    {
        // Marked as built before the pass, so a failed build is not retried and lookups fall back
        // to the linear walk.
        nameIndexBuilt_ = true;
        std::size_t offset = 0;
        for (uint64_t index = 0; index < entryCount_; ++index)
        {
            const char* record = centralDirectory_.data() + offset;
            if (centralDirectory_.size() - offset < CENTRAL_SIZE || U32(record) != CENTRAL_SIGNATURE)
            {
                nameIndex_.clear();
                return false;
            }
            const std::size_t nameLength = U16(record + 28);
            const std::size_t length = CENTRAL_SIZE + nameLength + U16(record + 30) + U16(record + 32);
            if (length > centralDirectory_.size() - offset)
            {
                nameIndex_.clear();
                return false;
            }
            // try_emplace keeps the first record for a duplicate name. The linear walk also stops
            // at the first match.
            nameIndex_.try_emplace(std::string(record + CENTRAL_SIZE, nameLength), index, offset);
            offset += length;
        }
        return true;
    }

    int32_t ZipArchiveReader::LocateEntry(const std::string& name, bool ignoreCase)
    {
        // The index is built lazily, only for exact lookups on an open archive.
        if (!ignoreCase && stream_ != nullptr && !nameIndexBuilt_)
        {
            nameIndexUsable_ = BuildNameIndex();
        }
        if (!ignoreCase && nameIndexUsable_)
        {
            EntryReadClose();
            haveEntry_ = false;
            const auto found = nameIndex_.find(name);
            if (found == nameIndex_.end())
            {
                return MZ_END_OF_LIST;
            }
            entryIndex_ = found->second.first;
            entryOffset_ = found->second.second;
            // The record is re-parsed at its stored offset, so info_ and the extra fields come out
            // as they would in a walk.
            return ParseCurrentEntry();
        }
        // Case-insensitive lookups, and directories the index could not be built over.
        int32_t rc = GotoFirstEntry();
        while (rc == MZ_OK)
        {
            // Lengths must match first. Case folding by strncasecmp is byte by byte.
            const bool same = name_.size() == name.size() &&
                              (ignoreCase ? ::strncasecmp(name_.data(), name.data(), name.size()) == 0 : name_ == name);
            if (same)
            {
                return MZ_OK;
            }
            rc = GotoNextEntry();
        }
        // MZ_END_OF_LIST, or the error from a damaged record. Either way there is no current entry
        // afterwards.
        return rc;
    }

    int32_t ZipArchiveReader::EntryGetInfo(mz_zip_file& info) const
    {
        if (!haveEntry_)
        {
            return MZ_PARAM_ERROR;
        }
        // The copied pointers still point into this reader's buffers.
        info = info_;
        return MZ_OK;
    }

    int32_t ZipArchiveReader::SeekToEntryData()
    {
        // Local header offsets are relative to the archive, so the prefix shift is added.
        const int64_t local = info_.disk_offset + shift_;
        uint8_t header[LOCAL_SIZE];
        if (local < 0 || local + LOCAL_SIZE > cdStart_ || ReadAt(*stream_, local, header, sizeof header) != MZ_OK ||
            U32(header) != LOCAL_SIGNATURE)
        {
            return MZ_FORMAT_ERROR;
        }
        // Name and extra lengths come from the local header at 26 and 28, which may differ from
        // the central ones. For example, a header at 100 with an 8-byte name and no extra field
        // has data at 138.
        const int64_t data = local + LOCAL_SIZE + U16(header + 26) + U16(header + 28);
        // The stored bytes must lie between their local header and the central directory.
        if (info_.compressed_size < 0 || data > cdStart_ || info_.compressed_size > cdStart_ - data)
        {
            return MZ_FORMAT_ERROR;
        }
        return stream_->Seek(data, MZ_SEEK_SET);
    }

    int32_t ZipArchiveReader::EntryReadOpen(bool raw, const char* password)
    {
        EntryReadClose();
        if (!haveEntry_)
        {
            return MZ_PARAM_ERROR;
        }
        if (const int32_t rc = SeekToEntryData(); rc != MZ_OK)
        {
            return rc;
        }
        // Cleared before the layers are built, so a failed open leaves it false.
        authenticated_ = false;
        const int32_t rc = OpenEntryStreams(raw, password);
        if (rc != MZ_OK)
        {
            // Layers built before the failure are dropped.
            compress_.reset();
            crypt_.reset();
            return rc;
        }
        entryOpen_ = true;
        entryRaw_ = raw;
        entryResult_ = 1;
        crc_ = 0;
        produced_ = 0;
        return MZ_OK;
    }

    // crypt_ reads from stream_, and compress_ reads from crypt_, which is either the AES layer or
    // a raw layer limited to the stored bytes.
    int32_t ZipArchiveReader::OpenEntryStreams(bool raw, const char* password)
    {
        const bool encrypted = (info_.flag & MZ_ZIP_FLAG_ENCRYPTED) != 0;
        int64_t cryptOverhead = 0;
        // A raw open of an encrypted entry goes through the plain path and returns the stored
        // bytes unchanged.
        if (encrypted && !raw)
        {
            if (info_.aes_version == 0)
            {
                return MZ_SUPPORT_ERROR; // traditional PKWARE encryption is not supported
            }
            if (password == nullptr)
            {
                return MZ_PARAM_ERROR;
            }
            auto aes = std::make_unique<WinZipAesStream>();
            aes->SetStrength(info_.aes_strength);
            aes->SetBase(stream_);
            if (const int32_t rc = aes->Open(password, MZ_OPEN_MODE_READ); rc != MZ_OK)
            {
                return rc;
            }
            // The limit is the whole framed size, as the AES layer needs for its reads to stop
            // before the code.
            aes->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, info_.compressed_size);
            int64_t header = 0;
            int64_t footer = 0;
            aes->GetProp(MZ_STREAM_PROP_HEADER_SIZE, header);
            aes->GetProp(MZ_STREAM_PROP_FOOTER_SIZE, footer);
            cryptOverhead = header + footer;
            // For example, an 18-byte header and 10-byte footer leave 100 of 128 stored bytes for
            // the decompressor. A smaller size would make that limit negative.
            if (info_.compressed_size < cryptOverhead)
            {
                return MZ_FORMAT_ERROR;
            }
            crypt_ = std::move(aes);
            authenticated_ = true;
        }
        else
        {
            crypt_ = std::make_unique<RawStream>();
            crypt_->SetBase(stream_);
            crypt_->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, info_.compressed_size);
            crypt_->Open(nullptr, MZ_OPEN_MODE_READ);
        }

        // STORE passes the stored bytes through unchanged for raw reads.
        const uint16_t method = raw ? MZ_COMPRESS_METHOD_STORE : info_.compression_method;
        switch (method)
        {
        case MZ_COMPRESS_METHOD_STORE: compress_ = std::make_unique<RawStream>(); break;
        case MZ_COMPRESS_METHOD_DEFLATE: compress_ = std::make_unique<DeflateStream>(); break;
        case MZ_COMPRESS_METHOD_LZMA: compress_ = std::make_unique<LzmaStream>(); break;
        default: return MZ_SUPPORT_ERROR;
        }
        compress_->SetBase(crypt_.get());
        compress_->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, info_.compressed_size - cryptOverhead);
        if (!raw)
        {
            // The output limit applies only when a declared uncompressed size is being checked.
            compress_->SetProp(MZ_STREAM_PROP_TOTAL_OUT_MAX, info_.uncompressed_size);
        }
        return compress_->Open(nullptr, MZ_OPEN_MODE_READ);
    }

    int32_t ZipArchiveReader::EntryRead(void* buffer, int32_t size)
    {
        if (!entryOpen_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        // Once finished or failed, every call returns the same result without reading.
        if (entryResult_ != 1)
        {
            return entryResult_;
        }
        const int32_t got = compress_->Read(buffer, size);
        if (got < 0)
        {
            entryResult_ = got;
            return got;
        }
        // Raw reads are neither counted nor CRC-checked.
        if (entryRaw_)
        {
            return got;
        }
        // A zero-byte read marks the end of the data and triggers the final checks. On success the
        // result is 0.
        if (got == 0)
        {
            entryResult_ = FinishEntry();
            return entryResult_;
        }
        produced_ += got;
        if (produced_ > info_.uncompressed_size)
        {
            entryResult_ = MZ_DATA_ERROR;
            return entryResult_;
        }
        // The running CRC-32 covers every byte delivered, and FinishEntry compares it with the
        // stored value.
        crc_ = static_cast<uint32_t>(crc32_z(crc_, static_cast<const Bytef*>(buffer), static_cast<z_size_t>(got)));
        return got;
    }

    // The end of a non-raw entry: size, CRC and authentication code must all agree.
    int32_t ZipArchiveReader::FinishEntry()
    {
        if (produced_ != info_.uncompressed_size)
        {
            return MZ_DATA_ERROR;
        }
        // AE-2 entries store no CRC; their authentication code, checked as the AES layer
        // closes, covers the data instead. Without that check the CRC always counts.
        if (!(info_.aes_version == 2 && authenticated_) && crc_ != info_.crc)
        {
            return MZ_CRC_ERROR;
        }
        // The AES layer reads and checks its code as it closes, and that result is the entry's
        // final one.
        return crypt_->Close();
    }

    int32_t ZipArchiveReader::EntryReadClose()
    {
        // Nothing to check on an early close: the streams are dropped without reading further.
        entryOpen_ = false;
        // compress_ reads through crypt_, so it is destroyed first.
        compress_.reset();
        crypt_.reset();
        return MZ_OK;
    }
} // namespace tarvlib::zip::mz

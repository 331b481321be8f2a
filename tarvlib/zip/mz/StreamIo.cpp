/*
 * Builds exact-size reads and writes, little-endian integer fields, bulk copying and an
 * extra-field search on top of any IStream. Each helper makes one Read or Write call per piece and
 * turns a short transfer into an error code. Negative codes from the stream pass through
 * unchanged.
 */
#include "tarvlib/zip/mz/StreamIo.h"

#include "tarvlib/base/LittleEndian.h"
#include "tarvlib/zip/mz/MzError.h"

#include <algorithm>
#include <vector>

namespace tarvlib::zip::mz
{
    namespace
    {
        template <typename T> int32_t ReadLittleEndian(IStream& stream, T& value)
        {
            unsigned char bytes[sizeof(T)];
            if (const int32_t rc = ReadExact(stream, bytes, sizeof(T)); rc != MZ_OK)
            {
                return rc;
            }
            value = tarvlib::bytes::LoadLittleEndian<T>(bytes);
            return MZ_OK;
        }

        template <typename T> int32_t WriteLittleEndian(IStream& stream, T value)
        {
            unsigned char bytes[sizeof(T)];
            for (std::size_t i = 0; i < sizeof(T); ++i)
            {
                // Byte i takes bits 8*i and up, least significant first. For a uint16_t of 0x1234
                // that writes 0x34 and then 0x12.
                bytes[i] = static_cast<unsigned char>(value >> (8 * i));
            }
            return WriteExact(stream, bytes, sizeof(T));
        }
    } // namespace

    int32_t ReadExact(IStream& stream, void* buffer, int32_t size)
    {
        // This is a single call: a stream that returns fewer bytes than asked is not retried, so a
        // short read gives MZ_END_OF_STREAM even if more data would follow.
        const int32_t got = stream.Read(buffer, size);
        if (got < 0)
        {
            return got;
        }
        return got == size ? MZ_OK : MZ_END_OF_STREAM;
    }

    int32_t ReadUInt8(IStream& stream, uint8_t& value) { return ReadLittleEndian(stream, value); }
    int32_t ReadUInt16(IStream& stream, uint16_t& value) { return ReadLittleEndian(stream, value); }
    int32_t ReadUInt32(IStream& stream, uint32_t& value) { return ReadLittleEndian(stream, value); }
    int32_t ReadUInt64(IStream& stream, uint64_t& value) { return ReadLittleEndian(stream, value); }

    int32_t WriteExact(IStream& stream, const void* buffer, int32_t size)
    {
        const int32_t put = stream.Write(buffer, size);
        if (put < 0)
        {
            return put;
        }
        return put == size ? MZ_OK : MZ_WRITE_ERROR;
    }

    int32_t WriteUInt8(IStream& stream, uint8_t value) { return WriteLittleEndian(stream, value); }
    int32_t WriteUInt16(IStream& stream, uint16_t value) { return WriteLittleEndian(stream, value); }
    int32_t WriteUInt32(IStream& stream, uint32_t value) { return WriteLittleEndian(stream, value); }
    int32_t WriteUInt64(IStream& stream, uint64_t value) { return WriteLittleEndian(stream, value); }

    int32_t Copy(IStream& target, IStream& source, int64_t size)
    {
        // The buffer holds at most 64 KiB and at least one byte. For size 100000 it is 65536 bytes
        // and the pieces are 65536 and then 34464, while a size of 0 or less copies nothing and
        // returns MZ_OK.
        std::vector<char> buffer(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), 65536)));
        while (size > 0)
        {
            const auto piece = static_cast<int32_t>(std::min<int64_t>(size, static_cast<int64_t>(buffer.size())));
            const int32_t got = source.Read(buffer.data(), piece);
            if (got <= 0)
            {
                // A zero read before size is reached means the source ended early.
                return got < 0 ? got : MZ_END_OF_STREAM;
            }
            if (const int32_t rc = WriteExact(target, buffer.data(), got); rc != MZ_OK)
            {
                return rc;
            }
            size -= got;
        }
        return MZ_OK;
    }

    int32_t FindExtraField(IStream& stream, uint16_t type, int32_t maxSeek, uint16_t& length)
    {
        int32_t remaining = maxSeek;
        // Fewer than 4 bytes left cannot hold a record header, so the walk ends with
        // MZ_EXIST_ERROR. On any failure the stream stays wherever the walk stopped.
        while (remaining >= 4)
        {
            uint16_t fieldType = 0;
            uint16_t fieldLength = 0;
            if (ReadUInt16(stream, fieldType) != MZ_OK || ReadUInt16(stream, fieldLength) != MZ_OK)
            {
                return MZ_EXIST_ERROR;
            }
            remaining -= 4;
            if (fieldType == type)
            {
                length = fieldLength;
                return MZ_OK;
            }
            // A record longer than the bytes left stops the walk. Example: with maxSeek 10, a
            // record with id 1 and size 2, then one with id 2: 10 becomes 6 after the first
            // header, 4 after the skip, and 0 after the second header, which matches.
            if (fieldLength > remaining || stream.Seek(fieldLength, MZ_SEEK_CUR) != MZ_OK)
            {
                return MZ_EXIST_ERROR;
            }
            remaining -= fieldLength;
        }
        return MZ_EXIST_ERROR;
    }
} // namespace tarvlib::zip::mz

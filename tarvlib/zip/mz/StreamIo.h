#pragma once

#include "tarvlib/zip/mz/IStream.h"

#include <cstdint>

// Little-endian field access and copying over any IStream. Each returns MZ_OK, or
// MZ_END_OF_STREAM / MZ_WRITE_ERROR when fewer bytes than the field's width move.
namespace tarvlib::zip::mz
{
    int32_t ReadExact(IStream& stream, void* buffer, int32_t size);
    int32_t ReadUInt8(IStream& stream, uint8_t& value);
    int32_t ReadUInt16(IStream& stream, uint16_t& value);
    int32_t ReadUInt32(IStream& stream, uint32_t& value);
    int32_t ReadUInt64(IStream& stream, uint64_t& value);

    int32_t WriteExact(IStream& stream, const void* buffer, int32_t size);
    int32_t WriteUInt8(IStream& stream, uint8_t value);
    int32_t WriteUInt16(IStream& stream, uint16_t value);
    int32_t WriteUInt32(IStream& stream, uint32_t value);
    int32_t WriteUInt64(IStream& stream, uint64_t value);

    // Copies `size` bytes from source to target in 64 KiB pieces.
    int32_t Copy(IStream& target, IStream& source, int64_t size);

    // Walks {u16 id, u16 size, data} records from the current position, at most `maxSeek`
    // bytes, and stops after the header of the first record with id `type`, leaving the stream
    // at its data and giving its data size. MZ_EXIST_ERROR when there is none.
    int32_t FindExtraField(IStream& stream, uint16_t type, int32_t maxSeek, uint16_t& length);
} // namespace tarvlib::zip::mz

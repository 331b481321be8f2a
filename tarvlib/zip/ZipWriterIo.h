#pragma once

#include "tarvlib/zip/mz/IStream.h"

#include <cstdint>

// Error helpers of the zip reader and writer, and the writer's field writers: each failure
// throws std::system_error with the zip layer's code in ZipErrorCategory and the given message.
namespace tarvlib::zip::detail
{
    [[noreturn]] void ThrowZipError(int32_t code, const char* message);
    // Throws when `code` is negative.
    void CheckZip(int32_t code, const char* message);

    void Put8(mz::IStream& stream, uint8_t value, const char* message);
    void Put16(mz::IStream& stream, uint16_t value, const char* message);
    void Put32(mz::IStream& stream, uint32_t value, const char* message);
    void Put64(mz::IStream& stream, uint64_t value, const char* message);
    void PutBytes(mz::IStream& stream, const void* data, int32_t size, const char* message);
} // namespace tarvlib::zip::detail

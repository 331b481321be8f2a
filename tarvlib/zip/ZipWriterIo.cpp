/*
 * Turns zip-layer status codes into std::system_error exceptions in ZipErrorCategory, and writes
 * single header fields to a stream, throwing with the caller's message when a write does not
 * succeed.
 */
#include "tarvlib/zip/ZipWriterIo.h"

#include "tarvlib/zip/ZipErrorCategory.h"
#include "tarvlib/zip/mz/MzError.h"
#include "tarvlib/zip/mz/StreamIo.h"

#include <system_error>

namespace tarvlib::zip::detail
{
    void ThrowZipError(int32_t code, const char* message)
    {
        throw std::system_error(code, ZipErrorCategory(), message);
    }

    // For calls that return a count or MZ_OK on success, so any value of zero or above passes.
    void CheckZip(int32_t code, const char* message)
    {
        if (code < 0)
        {
            ThrowZipError(code, message);
        }
    }

    namespace
    {
        // Stricter than CheckZip: any result other than MZ_OK throws, positive values included.
        void Check(int32_t code, const char* message)
        {
            if (code != mz::MZ_OK)
            {
                ThrowZipError(code, message);
            }
        }
    } // namespace

    void Put8(mz::IStream& stream, uint8_t value, const char* message) { Check(mz::WriteUInt8(stream, value), message); }
    void Put16(mz::IStream& stream, uint16_t value, const char* message) { Check(mz::WriteUInt16(stream, value), message); }
    void Put32(mz::IStream& stream, uint32_t value, const char* message) { Check(mz::WriteUInt32(stream, value), message); }
    void Put64(mz::IStream& stream, uint64_t value, const char* message) { Check(mz::WriteUInt64(stream, value), message); }

    void PutBytes(mz::IStream& stream, const void* data, int32_t size, const char* message)
    {
        Check(mz::WriteExact(stream, data, size), message);
    }
} // namespace tarvlib::zip::detail

#pragma once

#include <cstdint>

// The stream interface of the zip layer. Streams are stacked: each layer reads from or writes
// into the layer below it (its base), set with SetBase before Open. A typical read stack for a
// WinZip-AES + LZMA body held in memory is
//
//     MemStream mem;        mem.SetBuffer(data, size);   mem.Open(nullptr, MZ_OPEN_MODE_READ);
//     WinZipAesStream aes;  aes.SetPassword(pw); aes.SetStrength(3); aes.SetBase(&mem);
//                           aes.Open(nullptr, MZ_OPEN_MODE_READ);        // reads salt + verifier
//                           aes.SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, size);
//     LzmaStream lzma;      lzma.SetBase(&aes);
//                           lzma.SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, size - header - footer);
//                           lzma.Open(nullptr, MZ_OPEN_MODE_READ);
//     lzma.Read(buffer, n)  // ... until it returns 0; then close top first.
//
// All calls return minizip-ng style codes (MzError.h): Read and Write return a byte count or
// a negative code, the others MZ_OK or a negative code. Bases are borrowed, never owned.
namespace tarvlib::zip::mz
{
    inline constexpr int32_t MZ_OPEN_MODE_READ = 0x01;
    inline constexpr int32_t MZ_OPEN_MODE_WRITE = 0x02;
    inline constexpr int32_t MZ_OPEN_MODE_READWRITE = MZ_OPEN_MODE_READ | MZ_OPEN_MODE_WRITE;
    inline constexpr int32_t MZ_OPEN_MODE_APPEND = 0x04;
    inline constexpr int32_t MZ_OPEN_MODE_CREATE = 0x08;
    inline constexpr int32_t MZ_OPEN_MODE_EXISTING = 0x10;

    inline constexpr int32_t MZ_SEEK_SET = 0;
    inline constexpr int32_t MZ_SEEK_CUR = 1;
    inline constexpr int32_t MZ_SEEK_END = 2;

    inline constexpr int32_t MZ_STREAM_PROP_TOTAL_IN = 1;
    inline constexpr int32_t MZ_STREAM_PROP_TOTAL_IN_MAX = 2;
    inline constexpr int32_t MZ_STREAM_PROP_TOTAL_OUT = 3;
    inline constexpr int32_t MZ_STREAM_PROP_TOTAL_OUT_MAX = 4;
    inline constexpr int32_t MZ_STREAM_PROP_HEADER_SIZE = 5;
    inline constexpr int32_t MZ_STREAM_PROP_FOOTER_SIZE = 6;
    inline constexpr int32_t MZ_STREAM_PROP_COMPRESS_LEVEL = 9;
    inline constexpr int32_t MZ_STREAM_PROP_COMPRESS_METHOD = 10;

    class IStream
    {
    public:
        virtual ~IStream() = default;

        // `path` is only used by file streams.
        virtual int32_t Open(const char* path, int32_t mode) = 0;
        virtual int32_t IsOpen() const = 0;
        virtual int32_t Read(void* buffer, int32_t size) = 0;
        virtual int32_t Write(const void* buffer, int32_t size) = 0;
        virtual int64_t Tell() = 0;
        virtual int32_t Seek(int64_t offset, int32_t origin) = 0;
        virtual int32_t Close() = 0;
        virtual int32_t Error() const = 0;
        virtual int32_t GetProp(int32_t prop, int64_t& value) const = 0;
        virtual int32_t SetProp(int32_t prop, int64_t value) = 0;

        virtual void SetBase(IStream* base) = 0;
    };
} // namespace tarvlib::zip::mz

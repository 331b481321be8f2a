#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

#include <lzma.h>

#include <vector>

namespace tarvlib::zip::mz
{
    // LZMA in the ZIP form of method 14: 2 version bytes, u16 properties size (5), the 5
    // properties bytes, then a raw LZMA1 stream. Writing always ends with the end marker (so
    // entries carry flag bit 1); reading accepts data with or without it, and stops at the
    // uncompressed size when MZ_STREAM_PROP_TOTAL_OUT_MAX gives one.
    //
    // MZ_STREAM_PROP_COMPRESS_LEVEL is the liblzma preset (default 6, LZMA_PRESET_EXTREME may be
    // or'ed in). Totals count the 9 header bytes on the compressed side.
    //
    // The memory a decoder needs follows from the dictionary size in the data, so every reading
    // stream has a memory limit: a stream whose decoder would need more fails its first read
    // with MZ_MEMORY_LIMIT_ERROR and allocates nothing.
    class LzmaStream : public StreamBase
    {
    public:
        static constexpr int32_t HEADER_SIZE = 9;
        static constexpr uint64_t DEFAULT_MEMORY_LIMIT = uint64_t{256} << 20;

        // The limit new streams start with: TARVEX_LZMA_MEMORY_LIMIT_MIB from the environment
        // when it holds a positive number of MiB, else DEFAULT_MEMORY_LIMIT (256 MiB, far above
        // what package writers use), until SetDefaultMemoryLimit changes it.
        static uint64_t DefaultMemoryLimit();
        static void SetDefaultMemoryLimit(uint64_t bytes);

        LzmaStream() = default;
        ~LzmaStream() override;
        LzmaStream(const LzmaStream&) = delete;
        LzmaStream& operator=(const LzmaStream&) = delete;

        // The version bytes written into the header; readers ignore them. The default names the
        // liblzma of Debian 12, so that archives do not depend on the build machine.
        void SetHeaderVersion(uint8_t major, uint8_t minor);
        // The limit of this stream's decoder, in bytes.
        void SetMemoryLimit(uint64_t bytes) { memoryLimit_ = bytes; }

        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return open_ ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int32_t Close() override;
        int32_t GetProp(int32_t prop, int64_t& value) const override;
        int32_t SetProp(int32_t prop, int64_t value) override;

    private:
        int32_t OpenForWriting();
        int32_t OpenForReading();
        int32_t StartDecoder();
        int32_t FillInput();
        int32_t FlushOutput();
        int32_t Encode(lzma_action action);

        lzma_stream stream_ = LZMA_STREAM_INIT;
        bool open_ = false;
        bool writing_ = false;
        bool decoderStarted_ = false;
        bool finished_ = false;
        bool inputEnded_ = false;
        uint8_t versionMajor_ = 5;
        uint8_t versionMinor_ = 4;
        uint32_t preset_ = 6;
        uint64_t memoryLimit_ = DefaultMemoryLimit();
        uint8_t properties_[5] = {};
        std::vector<uint8_t> buffer_; // input when reading, output when writing
    };
} // namespace tarvlib::zip::mz

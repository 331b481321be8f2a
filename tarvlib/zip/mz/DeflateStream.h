#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

#include <zlib.h>

#include <vector>

namespace tarvlib::zip::mz
{
    // Raw deflate (zip method 8) over zlib: window bits -15, memory level 8, default strategy.
    // Writes feed deflate without intermediate flushes, so the output does not depend on how
    // the content is split into writes. MZ_STREAM_PROP_COMPRESS_LEVEL is zlib's level.
    class DeflateStream : public StreamBase
    {
    public:
        DeflateStream() = default;
        ~DeflateStream() override;
        DeflateStream(const DeflateStream&) = delete;
        DeflateStream& operator=(const DeflateStream&) = delete;

        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return open_ ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int32_t Close() override;
        int32_t GetProp(int32_t prop, int64_t& value) const override;
        int32_t SetProp(int32_t prop, int64_t value) override;

    private:
        void End();
        int32_t FlushOutput();
        int32_t Deflate(int flush);

        z_stream stream_{};
        bool initialised_ = false;
        bool open_ = false;
        bool writing_ = false;
        bool finished_ = false;
        bool inputEnded_ = false;
        int level_ = Z_DEFAULT_COMPRESSION;
        std::vector<Bytef> buffer_; // input when reading, output when writing
    };
} // namespace tarvlib::zip::mz

/*
 * Wraps a base stream in LZMA as zip stores it: a 4-byte header with version and properties size,
 * the 5 properties bytes, then LZMA1 data. Writing runs liblzma's .lzma encoder and drops the
 * 8-byte size from its header. Reading decodes with a raw LZMA1 filter, which starts on the first
 * Read once totalOutMax_ holds the uncompressed size, and whose memory need is checked against
 * memoryLimit_. The process-wide default limit comes from an environment variable in MiB.
 */
#include "tarvlib/zip/mz/LzmaStream.h"

#include "tarvlib/base/LittleEndian.h"
#include "tarvlib/zip/mz/StreamIo.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace tarvlib::zip::mz
{
    namespace
    {
        constexpr std::size_t BUFFER_SIZE = 65536;
        constexpr std::size_t ALONE_HEADER_SIZE = 13; // properties + 8-byte size of the .lzma form
        constexpr uint16_t PROPERTIES_SIZE = 5;

        uint64_t MemoryLimitFromEnvironment()
        {
            // Example: "256" gives 256 << 20 = 268435456 bytes. Text with extra characters, zero,
            // or a value whose shift would overflow falls back to DEFAULT_MEMORY_LIMIT.
            const char* text = std::getenv("TARVEX_LZMA_MEMORY_LIMIT_MIB");
            if (text == nullptr)
            {
                return LzmaStream::DEFAULT_MEMORY_LIMIT;
            }
            const std::string_view digits(text);
            uint64_t mebibytes = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mebibytes);
            if (error != std::errc() || end != digits.data() + digits.size() || mebibytes == 0 ||
                mebibytes > (std::numeric_limits<uint64_t>::max() >> 20))
            {
                return LzmaStream::DEFAULT_MEMORY_LIMIT;
            }
            return mebibytes << 20;
        }

        std::atomic<uint64_t>& DefaultLimit()
        {
            // The environment is read once, on first use; the static is initialised once even
            // under concurrent first calls, and later loads and stores are atomic.
            static std::atomic<uint64_t> limit{MemoryLimitFromEnvironment()};
            return limit;
        }
    } // namespace

    uint64_t LzmaStream::DefaultMemoryLimit()
    {
        return DefaultLimit().load();
    }

    void LzmaStream::SetDefaultMemoryLimit(uint64_t bytes)
    {
        DefaultLimit().store(bytes);
    }

    LzmaStream::~LzmaStream()
    {
        lzma_end(&stream_);
    }

    void LzmaStream::SetHeaderVersion(uint8_t major, uint8_t minor)
    {
        versionMajor_ = major;
        versionMinor_ = minor;
    }

    int32_t LzmaStream::Open(const char* /*path*/, int32_t mode)
    {
        if (base_ == nullptr || base_->IsOpen() != MZ_OK)
        {
            return MZ_OPEN_ERROR;
        }
        // Ending first frees any coder left from an earlier Open, so the object can be reused.
        lzma_end(&stream_);
        stream_ = LZMA_STREAM_INIT;
        totalIn_ = 0;
        totalOut_ = 0;
        decoderStarted_ = false;
        finished_ = false;
        inputEnded_ = false;
        writing_ = (mode & MZ_OPEN_MODE_WRITE) != 0;
        buffer_.assign(BUFFER_SIZE, 0);
        const int32_t rc = writing_ ? OpenForWriting() : OpenForReading();
        // open_ is set only on success, so Read and Write reject a stream whose header failed.
        open_ = rc == MZ_OK;
        return rc;
    }

    int32_t LzmaStream::OpenForWriting()
    {
        lzma_options_lzma options;
        // lzma_lzma_preset returns true for an unsupported preset, which fails the open.
        if (lzma_lzma_preset(&options, preset_) || lzma_alone_encoder(&stream_, &options) != LZMA_OK)
        {
            return MZ_PARAM_ERROR;
        }
        // The .lzma form starts with the 5 properties bytes and an 8-byte size; the ZIP form
        // keeps the properties and replaces the size with its own 4 header bytes.
        uint8_t aloneHeader[ALONE_HEADER_SIZE];
        stream_.next_out = aloneHeader;
        stream_.avail_out = sizeof aloneHeader;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        // With no input the encoder can emit only its 13-byte header; avail_out above zero means
        // it wrote fewer bytes than that.
        if (lzma_code(&stream_, LZMA_RUN) != LZMA_OK || stream_.avail_out != 0)
        {
            return MZ_STREAM_ERROR;
        }
        const uint8_t header[4] = {versionMajor_, versionMinor_, PROPERTIES_SIZE, 0};
        // Only the first 5 bytes of the .lzma header, the properties, are copied.
        if (WriteExact(*base_, header, sizeof header) != MZ_OK || WriteExact(*base_, aloneHeader, 5) != MZ_OK)
        {
            return MZ_WRITE_ERROR;
        }
        totalOut_ += HEADER_SIZE;
        stream_.next_out = buffer_.data();
        stream_.avail_out = buffer_.size();
        return MZ_OK;
    }

    int32_t LzmaStream::OpenForReading()
    {
        uint8_t header[4];
        if (ReadExact(*base_, header, sizeof header) != MZ_OK || ReadExact(*base_, properties_, 5) != MZ_OK)
        {
            return MZ_READ_ERROR;
        }
        // The version bytes are not checked; only a properties size of 5 with a zero high byte is
        // accepted.
        if (header[2] != PROPERTIES_SIZE || header[3] != 0)
        {
            return MZ_FORMAT_ERROR;
        }
        totalIn_ += HEADER_SIZE;
        return MZ_OK;
    }

    // The decoder starts at the first read, once the caller has given the uncompressed size.
    int32_t LzmaStream::StartDecoder()
    {
        // Properties byte: (pb * 5 + lp) * 9 + lc, then the dictionary size.
        unsigned value = properties_[0];
        if (value >= 9 * 5 * 5)
        {
            return MZ_FORMAT_ERROR;
        }
        lzma_options_lzma options{};
        // The preset fills the remaining option fields; lc, lp, pb and the dictionary size then
        // come from the archive.
        lzma_lzma_preset(&options, 6);
        // Example: a properties byte of 93 gives lc = 93 % 9 = 3, then 10 gives lp = 0 and pb = 2.
        // Values of 225 and above would need pb above 4 and are rejected.
        options.lc = value % 9;
        value /= 9;
        options.lp = value % 5;
        options.pb = value / 5;
        options.dict_size = std::max<uint32_t>(
            LZMA_DICT_SIZE_MIN, tarvlib::bytes::LoadLittleEndian<uint32_t>(properties_ + 1));
        // Lets the stream end with an end marker even when its size is known.
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // A negative totalOutMax_ means the size is unknown, and the decoder then runs until an
        // end marker.
        const uint64_t size = totalOutMax_ >= 0 ? static_cast<uint64_t>(totalOutMax_) : LZMA_VLI_UNKNOWN;
        // liblzma allocates the whole dictionary up front, and its size comes from the archive.
        // A stream that stops at a known size never looks back further than that size, so a
        // larger dictionary buys nothing but memory.
        if (size != LZMA_VLI_UNKNOWN && size < options.dict_size)
        {
            // Example: for a 1000-byte entry with an 8 MiB dictionary, the dictionary becomes
            // LZMA_DICT_SIZE_MIN, since 1000 is below that minimum.
            options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(size));
        }
        // The 64-bit size is passed split into two 32-bit halves; LZMA_VLI_UNKNOWN passes through
        // the same way.
        options.ext_size_low = static_cast<uint32_t>(size);
        options.ext_size_high = static_cast<uint32_t>(size >> 32);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // UINT64_MAX (options liblzma cannot use) is above any limit too.
        if (lzma_raw_decoder_memusage(filters) > memoryLimit_)
        {
            error_ = MZ_MEMORY_LIMIT_ERROR;
            return error_;
        }
        if (lzma_raw_decoder(&stream_, filters) != LZMA_OK)
        {
            return MZ_MEM_ERROR;
        }
        decoderStarted_ = true;
        return MZ_OK;
    }

    int32_t LzmaStream::FillInput()
    {
        // A zero bound is taken as end of input without calling the base.
        const int32_t wanted = BoundedReadSize(static_cast<int32_t>(buffer_.size()));
        const int32_t got = wanted > 0 ? base_->Read(buffer_.data(), wanted) : 0;
        if (got < 0)
        {
            return got;
        }
        inputEnded_ = got == 0;
        totalIn_ += got;
        stream_.next_in = buffer_.data();
        stream_.avail_in = static_cast<std::size_t>(got);
        return MZ_OK;
    }

    int32_t LzmaStream::Read(void* buffer, int32_t size)
    {
        if (!open_ || writing_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        if (!decoderStarted_)
        {
            if (const int32_t rc = StartDecoder(); rc != MZ_OK)
            {
                return rc;
            }
        }
        stream_.next_out = static_cast<uint8_t*>(buffer);
        stream_.avail_out = static_cast<std::size_t>(size);
        while (!finished_ && stream_.avail_out > 0)
        {
            if (stream_.avail_in == 0 && !inputEnded_)
            {
                if (const int32_t rc = FillInput(); rc != MZ_OK)
                {
                    return rc;
                }
            }
            // LZMA_FINISH tells the decoder that no more input will come once the base has
            // returned 0.
            const lzma_ret ret = lzma_code(&stream_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
            if (ret == LZMA_STREAM_END)
            {
                finished_ = true;
            }
            else if (ret != LZMA_OK)
            {
                error_ = ret == LZMA_MEM_ERROR ? MZ_MEM_ERROR : MZ_DATA_ERROR;
                return error_;
            }
            else if (inputEnded_ && stream_.avail_in == 0 && stream_.avail_out > 0)
            {
                // Input ended before the stream did.
                error_ = MZ_DATA_ERROR;
                return error_;
            }
        }
        // produced is below size only after the stream ended, since the loop otherwise runs until
        // the caller's buffer is full.
        const auto produced = static_cast<int32_t>(size - static_cast<int32_t>(stream_.avail_out));
        totalOut_ += produced;
        return produced;
    }

    int32_t LzmaStream::FlushOutput()
    {
        // Sends the filled part of buffer_ to the base and resets the whole output window.
        if (const int32_t rc = WriteToBase(buffer_.data(), buffer_.size() - stream_.avail_out); rc != MZ_OK)
        {
            return rc;
        }
        stream_.next_out = buffer_.data();
        stream_.avail_out = buffer_.size();
        return MZ_OK;
    }

    int32_t LzmaStream::Encode(lzma_action action)
    {
        // LZMA_RUN returns once all input is consumed, leaving output in buffer_. LZMA_FINISH runs
        // until LZMA_STREAM_END, flushing each full buffer and the last partial one.
        while (true)
        {
            const lzma_ret ret = lzma_code(&stream_, action);
            if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            {
                return ret == LZMA_MEM_ERROR ? MZ_MEM_ERROR : MZ_STREAM_ERROR;
            }
            if (stream_.avail_out == 0 || ret == LZMA_STREAM_END)
            {
                if (const int32_t rc = FlushOutput(); rc != MZ_OK)
                {
                    return rc;
                }
            }
            if (ret == LZMA_STREAM_END || (action == LZMA_RUN && stream_.avail_in == 0))
            {
                return MZ_OK;
            }
        }
    }

    int32_t LzmaStream::Write(const void* buffer, int32_t size)
    {
        if (!open_ || !writing_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        stream_.next_in = static_cast<const uint8_t*>(buffer);
        stream_.avail_in = static_cast<std::size_t>(size);
        if (const int32_t rc = Encode(LZMA_RUN); rc != MZ_OK)
        {
            return rc;
        }
        // totalIn_ grows only after the whole write was consumed.
        totalIn_ += size;
        return size;
    }

    int32_t LzmaStream::Close()
    {
        if (!open_)
        {
            return MZ_OK;
        }
        open_ = false;
        if (writing_)
        {
            stream_.next_in = nullptr;
            stream_.avail_in = 0;
            // Finishing with no new input makes the encoder emit its remaining data and the end of
            // the stream.
            return Encode(LZMA_FINISH);
        }
        return MZ_OK;
    }

    int32_t LzmaStream::GetProp(int32_t prop, int64_t& value) const
    {
        if (prop == MZ_STREAM_PROP_HEADER_SIZE)
        {
            value = HEADER_SIZE;
            return MZ_OK;
        }
        if (prop == MZ_STREAM_PROP_COMPRESS_LEVEL)
        {
            value = preset_;
            return MZ_OK;
        }
        return StreamBase::GetProp(prop, value);
    }

    int32_t LzmaStream::SetProp(int32_t prop, int64_t value)
    {
        switch (prop)
        {
        // Read only by OpenForWriting, so the preset must be set before Open.
        case MZ_STREAM_PROP_COMPRESS_LEVEL: preset_ = static_cast<uint32_t>(value); return MZ_OK;
        // Only method 14, LZMA, is accepted.
        case MZ_STREAM_PROP_COMPRESS_METHOD: return value == 14 ? MZ_OK : MZ_PARAM_ERROR;
        default: return StreamBase::SetProp(prop, value);
        }
    }
} // namespace tarvlib::zip::mz

/*
 * Wraps a base stream in raw deflate. Reads pull compressed bytes from the base into buffer_ and
 * inflate them into the caller's buffer. Writes deflate the caller's bytes into buffer_ and hand
 * each filled buffer to the base. Open picks the direction and initialises zlib with the level set
 * beforehand; Close finishes the compressed stream when writing and frees the zlib state.
 */
#include "tarvlib/zip/mz/DeflateStream.h"

#include "tarvlib/zip/mz/StreamIo.h"

namespace tarvlib::zip::mz
{
    namespace
    {
        constexpr std::size_t BUFFER_SIZE = 65536;
        constexpr int RAW_WINDOW_BITS = -MAX_WBITS;
        constexpr int MEMORY_LEVEL = 8;
    } // namespace

    DeflateStream::~DeflateStream()
    {
        End();
    }

    // initialised_ makes this idempotent, so Close followed by the destructor ends zlib once;
    // writing_ picks the matching end call.
    void DeflateStream::End()
    {
        if (initialised_)
        {
            writing_ ? deflateEnd(&stream_) : inflateEnd(&stream_);
            initialised_ = false;
        }
    }

    // level_ is read only here, so MZ_STREAM_PROP_COMPRESS_LEVEL must be set before Open to take
    // effect.
    int32_t DeflateStream::Open(const char* /*path*/, int32_t mode)
    {
        if (base_ == nullptr || base_->IsOpen() != MZ_OK)
        {
            return MZ_OPEN_ERROR;
        }
        // Reopening discards earlier zlib state and counters, so one object can be reused.
        End();
        stream_ = z_stream{};
        totalIn_ = 0;
        totalOut_ = 0;
        finished_ = false;
        inputEnded_ = false;
        writing_ = (mode & MZ_OPEN_MODE_WRITE) != 0;
        buffer_.assign(BUFFER_SIZE, 0);
        const int rc = writing_ ? deflateInit2(&stream_, level_, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                                               Z_DEFAULT_STRATEGY)
                                : inflateInit2(&stream_, RAW_WINDOW_BITS);
        if (rc != Z_OK)
        {
            return rc == Z_MEM_ERROR ? MZ_MEM_ERROR : MZ_PARAM_ERROR;
        }
        initialised_ = true;
        // When writing, buffer_ is the output window; when reading, next_out is set by each Read
        // to the caller's buffer.
        if (writing_)
        {
            stream_.next_out = buffer_.data();
            stream_.avail_out = static_cast<uInt>(buffer_.size());
        }
        open_ = true;
        return MZ_OK;
    }

    int32_t DeflateStream::Read(void* buffer, int32_t size)
    {
        if (!open_ || writing_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        stream_.next_out = static_cast<Bytef*>(buffer);
        stream_.avail_out = static_cast<uInt>(size);
        while (!finished_ && stream_.avail_out > 0)
        {
            if (stream_.avail_in == 0 && !inputEnded_)
            {
                // A zero bound from BoundedReadSize is taken as end of input without calling the
                // base.
                const int32_t wanted = BoundedReadSize(static_cast<int32_t>(buffer_.size()));
                const int32_t got = wanted > 0 ? base_->Read(buffer_.data(), wanted) : 0;
                if (got < 0)
                {
                    return got;
                }
                inputEnded_ = got == 0;
                totalIn_ += got;
                stream_.next_in = buffer_.data();
                stream_.avail_in = static_cast<uInt>(got);
            }
            // Once the input has run out, inflate may still hold output for a small read:
            // it is asked until it makes no progress, and only then is the end an error.
            const uInt inBefore = stream_.avail_in;
            const uInt outBefore = stream_.avail_out;
            // Z_BUF_ERROR only means no progress was possible this round; the no-progress check
            // below decides whether that is fatal.
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
            {
                finished_ = true;
            }
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
            {
                error_ = rc == Z_MEM_ERROR ? MZ_MEM_ERROR : MZ_DATA_ERROR;
                return error_;
            }
            else if (stream_.avail_in == inBefore && stream_.avail_out == outBefore && inputEnded_)
            {
                error_ = MZ_DATA_ERROR; // the compressed data ended inside the stream
                return error_;
            }
        }
        // Example: a 100-byte request that leaves avail_out at 40 returns 60. Less than size comes
        // back only once the stream has ended.
        const auto produced = static_cast<int32_t>(size - static_cast<int32_t>(stream_.avail_out));
        totalOut_ += produced;
        return produced;
    }

    int32_t DeflateStream::FlushOutput()
    {
        // Sends the filled part of buffer_ (its size minus the free space in avail_out), then
        // resets the whole window.
        if (const int32_t rc = WriteToBase(buffer_.data(), buffer_.size() - stream_.avail_out); rc != MZ_OK)
        {
            return rc;
        }
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        return MZ_OK;
    }

    int32_t DeflateStream::Deflate(int flush)
    {
        // With Z_NO_FLUSH the loop stops once all input is consumed, leaving partial output in
        // buffer_. With Z_FINISH it runs until Z_STREAM_END, flushing each full buffer and the
        // final part.
        while (true)
        {
            const int rc = deflate(&stream_, flush);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            {
                return MZ_STREAM_ERROR;
            }
            if (stream_.avail_out == 0 || rc == Z_STREAM_END)
            {
                if (const int32_t flushed = FlushOutput(); flushed != MZ_OK)
                {
                    return flushed;
                }
            }
            if (rc == Z_STREAM_END || (flush == Z_NO_FLUSH && stream_.avail_in == 0))
            {
                return MZ_OK;
            }
        }
    }

    int32_t DeflateStream::Write(const void* buffer, int32_t size)
    {
        if (!open_ || !writing_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        stream_.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(buffer));
        stream_.avail_in = static_cast<uInt>(size);
        if (const int32_t rc = Deflate(Z_NO_FLUSH); rc != MZ_OK)
        {
            return rc;
        }
        // totalIn_ grows only after the whole write was consumed, so a failed write leaves it
        // unchanged.
        totalIn_ += size;
        return size;
    }

    int32_t DeflateStream::Close()
    {
        if (!open_)
        {
            return MZ_OK;
        }
        open_ = false;
        int32_t rc = MZ_OK;
        if (writing_)
        {
            // Finishing with no new input makes deflate emit what it still holds plus the end of
            // the stream.
            stream_.next_in = nullptr;
            stream_.avail_in = 0;
            rc = Deflate(Z_FINISH);
        }
        End();
        return rc;
    }

    int32_t DeflateStream::GetProp(int32_t prop, int64_t& value) const
    {
        if (prop == MZ_STREAM_PROP_COMPRESS_LEVEL)
        {
            value = level_;
            return MZ_OK;
        }
        return StreamBase::GetProp(prop, value);
    }

    int32_t DeflateStream::SetProp(int32_t prop, int64_t value)
    {
        switch (prop)
        {
        case MZ_STREAM_PROP_COMPRESS_LEVEL: level_ = static_cast<int>(value); return MZ_OK;
        // Only method 8, deflate, is accepted.
        case MZ_STREAM_PROP_COMPRESS_METHOD: return value == 8 ? MZ_OK : MZ_PARAM_ERROR;
        default: return StreamBase::SetProp(prop, value);
        }
    }
} // namespace tarvlib::zip::mz

/*
 * Serves reads from a caller's buffer without copying it, or, in create mode, collects writes in a
 * vector the stream owns. Open picks the mode and resets the position. Size and Data then answer
 * for whichever buffer that mode uses, so Read, Seek and Write share one position over it. Close
 * only clears the open flag, so Written stays readable afterwards.
 */
#include "tarvlib/zip/mz/MemStream.h"

#include <algorithm>
#include <cstring>

namespace tarvlib::zip::mz
{
    void MemStream::SetBuffer(const void* buffer, int32_t size)
    {
        borrowed_ = static_cast<const char*>(buffer);
        // A negative size counts as an empty buffer.
        borrowedSize_ = std::max(size, 0);
    }

    int32_t MemStream::Open(const char* /*path*/, int32_t mode)
    {
        // Create mode wins when both the create and write bits are set. Reopening in create mode
        // discards earlier output.
        growable_ = (mode & MZ_OPEN_MODE_CREATE) != 0;
        if (growable_)
        {
            owned_.clear();
        }
        else if ((mode & MZ_OPEN_MODE_WRITE) != 0)
        {
            return MZ_PARAM_ERROR; // borrowed buffers are read-only
        }
        position_ = 0;
        open_ = true;
        return MZ_OK;
    }

    int64_t MemStream::Size() const
    {
        return growable_ ? static_cast<int64_t>(owned_.size()) : borrowedSize_;
    }

    const char* MemStream::Data() const
    {
        return growable_ ? owned_.data() : borrowed_;
    }

    int32_t MemStream::Read(void* buffer, int32_t size)
    {
        if (!open_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        // A position past the end, which seeking in create mode can reach, gives 0 available, so
        // Read returns 0 rather than failing. Example: Size 10, position 7 and size 5 give
        // available 3 and count 3.
        const int64_t available = std::max<int64_t>(Size() - position_, 0);
        const auto count = static_cast<int32_t>(std::min<int64_t>(available, size));
        if (count > 0)
        {
            std::memcpy(buffer, Data() + position_, static_cast<std::size_t>(count));
            position_ += count;
        }
        return count;
    }

    int32_t MemStream::Write(const void* buffer, int32_t size)
    {
        if (!open_ || !growable_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        // Writing past the end grows the vector first, and resize zero-fills any gap left by a
        // seek past the end. Example: position 12 on 10 bytes with size 4 resizes to 16, and bytes
        // 10 and 11 are zero.
        const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(size);
        if (end > owned_.size())
        {
            owned_.resize(end);
        }
        std::memcpy(owned_.data() + position_, buffer, static_cast<std::size_t>(size));
        position_ = static_cast<int64_t>(end);
        return size;
    }

    int32_t MemStream::Seek(int64_t offset, int32_t origin)
    {
        int64_t target = offset;
        if (origin == MZ_SEEK_CUR)
        {
            target += position_;
        }
        else if (origin == MZ_SEEK_END)
        {
            target += Size();
        }
        else if (origin != MZ_SEEK_SET)
        {
            return MZ_PARAM_ERROR;
        }
        // Only create mode may seek past the end, since a later Write fills the gap. A negative
        // target fails in both modes.
        if (target < 0 || (target > Size() && !growable_))
        {
            return MZ_SEEK_ERROR;
        }
        position_ = target;
        return MZ_OK;
    }

    int32_t MemStream::Close()
    {
        open_ = false;
        return MZ_OK;
    }
} // namespace tarvlib::zip::mz

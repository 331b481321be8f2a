/*
 * Reads and writes a file through a POSIX descriptor, collecting small writes in pending_ so that
 * field-by-field writes reach the kernel in larger blocks. Reads, seeks and Close flush pending_
 * first, and Tell adds its size to the descriptor position, so callers see the logical offset.
 */
#include "tarvlib/zip/mz/DiskStream.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvlib::zip::mz
{
    namespace
    {
        constexpr std::size_t WRITE_BUFFER_SIZE = 65536;
    } // namespace

    DiskStream::~DiskStream()
    {
        Close();
    }

    int32_t DiskStream::Open(const char* path, int32_t mode)
    {
        // Refuses to open a second file over a descriptor that is still open.
        if (path == nullptr || fd_ >= 0)
        {
            return MZ_PARAM_ERROR;
        }
        int flags = O_CLOEXEC;
        // Read-write is tested first because its mask includes the write bit.
        if ((mode & MZ_OPEN_MODE_READWRITE) == MZ_OPEN_MODE_READWRITE)
        {
            flags |= O_RDWR;
        }
        else if ((mode & MZ_OPEN_MODE_WRITE) != 0)
        {
            flags |= O_WRONLY;
        }
        else
        {
            flags |= O_RDONLY;
        }
        if ((mode & MZ_OPEN_MODE_CREATE) != 0)
        {
            // Create also truncates, so an existing file is overwritten from offset zero.
            flags |= O_CREAT | O_TRUNC;
        }
        do
        {
            fd_ = ::open(path, flags, 0644);
        } while (fd_ < 0 && errno == EINTR);
        return fd_ >= 0 ? MZ_OK : MZ_OPEN_ERROR;
    }

    int32_t DiskStream::Read(void* buffer, int32_t size)
    {
        // Flushing first keeps reads ordered after earlier writes; a failed flush is reported as
        // MZ_PARAM_ERROR.
        if (fd_ < 0 || size < 0 || Flush() != MZ_OK)
        {
            return MZ_PARAM_ERROR;
        }
        auto* out = static_cast<char*>(buffer);
        int32_t done = 0;
        // Loops over short reads, so fewer than size bytes come back only at end of file.
        while (done < size)
        {
            const ssize_t got = ::read(fd_, out + done, static_cast<std::size_t>(size - done));
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got < 0)
            {
                error_ = MZ_READ_ERROR;
                return MZ_READ_ERROR;
            }
            if (got == 0)
            {
                break;
            }
            done += static_cast<int32_t>(got);
        }
        totalIn_ += done;
        return done;
    }

    int32_t DiskStream::WriteOut(const char* data, std::size_t size)
    {
        while (size > 0)
        {
            const ssize_t put = ::write(fd_, data, size);
            if (put < 0 && errno == EINTR)
            {
                continue;
            }
            // A write returning zero makes no progress and is treated as failure, so the loop
            // cannot spin.
            if (put <= 0)
            {
                error_ = MZ_WRITE_ERROR;
                return MZ_WRITE_ERROR;
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return MZ_OK;
    }

    int32_t DiskStream::Flush()
    {
        const int32_t rc = WriteOut(pending_.data(), pending_.size());
        // pending_ is cleared even when the write failed.
        pending_.clear();
        return rc;
    }

    int32_t DiskStream::Write(const void* buffer, int32_t size)
    {
        if (fd_ < 0 || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        const auto* in = static_cast<const char*>(buffer);
        // Example: with 60000 bytes pending, a 10000-byte write would exceed 65536, so the pending
        // bytes are flushed and the new ones buffered. A write of 65536 or more goes straight to
        // the descriptor, after any pending bytes.
        if (pending_.size() + static_cast<std::size_t>(size) > WRITE_BUFFER_SIZE)
        {
            if (const int32_t rc = Flush(); rc != MZ_OK)
            {
                return rc;
            }
        }
        if (static_cast<std::size_t>(size) >= WRITE_BUFFER_SIZE)
        {
            if (const int32_t rc = WriteOut(in, static_cast<std::size_t>(size)); rc != MZ_OK)
            {
                return rc;
            }
        }
        else
        {
            pending_.insert(pending_.end(), in, in + size);
        }
        totalOut_ += size;
        return size;
    }

    int64_t DiskStream::Tell()
    {
        const off_t position = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
        // Pending bytes have not reached the descriptor yet, so they are added to its position.
        return position >= 0 ? position + static_cast<int64_t>(pending_.size()) : MZ_TELL_ERROR;
    }

    int32_t DiskStream::Seek(int64_t offset, int32_t origin)
    {
        const int whence = origin == MZ_SEEK_CUR ? SEEK_CUR : origin == MZ_SEEK_END ? SEEK_END : SEEK_SET;
        if (fd_ < 0 || Flush() != MZ_OK || ::lseek(fd_, offset, whence) < 0)
        {
            return MZ_SEEK_ERROR;
        }
        return MZ_OK;
    }

    int32_t DiskStream::Close()
    {
        if (fd_ < 0)
        {
            return MZ_OK;
        }
        const int32_t flushed = Flush();
        const int rc = ::close(fd_);
        fd_ = -1;
        // Fails when either the final flush or the close call failed; fd_ is reset in both cases.
        return rc == 0 && flushed == MZ_OK ? MZ_OK : MZ_CLOSE_ERROR;
    }
} // namespace tarvlib::zip::mz

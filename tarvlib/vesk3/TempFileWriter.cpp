/*
 * Creates the temporary file of its TempFile base when constructed and writes to it through a
 * POSIX descriptor, continuing interrupted and partial writes until every byte is stored. The
 * derived destructor closes the descriptor before the base destructor removes an uncommitted file.
 */
#include "tarvlib/vesk3/TempFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tarvlib::vesk3
{
    TempFileWriter::TempFileWriter(const std::filesystem::path& target) : TempFile(target)
    {
        // O_TRUNC empties an existing file of the same name, and O_CLOEXEC keeps the descriptor
        // out of programs started by exec.
        const int descriptor = ::open(TempPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0)
        {
            throw std::runtime_error("Cannot create temp file " + TempPath().string() + ": " + std::to_string(errno));
        }
        fd_.Reset(descriptor);
    }

    TempFileWriter::~TempFileWriter()
    {
        // Close before the base removes the file; the holder's release never throws.
        fd_.Reset();
    }

    void TempFileWriter::Write(const void* data, std::size_t size)
    {
        const auto* next = static_cast<const char*>(data);
        while (size > 0)
        {
            const ssize_t written = ::write(fd_.Get(), next, size);
            // EINTR means a signal interrupted the call before any byte was stored, so the same
            // write is retried.
            if (written < 0 && errno == EINTR)
            {
                continue;
            }
            if (written <= 0)
            {
                // A write that stores nothing without an error would loop for ever: report it.
                const int error = written < 0 ? errno : EIO;
                throw std::runtime_error("Failure writing to temp file " + TempPath().string() + ": " +
                                         std::to_string(error));
            }
            next += written;
            // A partial write advances past what was stored: asking for 65536 bytes and getting
            // 40000 leaves 25536 for the next call.
            size -= static_cast<std::size_t>(written);
        }
    }

    void TempFileWriter::Flush()
    {
        if (::fsync(fd_.Get()) != 0)
        {
            throw std::runtime_error("Error flushing temp file " + TempPath().string() + ": " + std::to_string(errno));
        }
    }
} // namespace tarvlib::vesk3

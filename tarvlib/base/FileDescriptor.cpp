/*
 * Closes descriptors for the FileDescriptor holder, turning a failed close() into
 * std::system_error, and gives callers a Close that passes that failure on instead of swallowing
 * it as Reset does.
 */
#include "tarvlib/base/FileDescriptor.h"

#include "tarvlib/base/ErrorCategory.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace tarvlib::raii
{
    void FileDescriptor_::Traits::Close(int fd)
    {
        if (fd == Invalid())
        {
            return;
        }
        if (::close(fd) != 0 && errno != EINTR)
        {
            throw std::system_error(errno, string::TarvlibErrorCategory(), "close() failed");
        }
    }

    void Close(FileDescriptor& fd)
    {
        fd.Close();
    }
} // namespace tarvlib::raii

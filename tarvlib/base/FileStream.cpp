/*
 * Closes C streams for the FileStream holder, turning a failed fclose() into std::system_error,
 * and gives callers a Close that reports that failure instead of swallowing it as Reset does.
 */
#include "tarvlib/base/FileStream.h"

#include "tarvlib/base/ErrorCategory.h"

#include <cerrno>
#include <system_error>

namespace tarvlib::raii
{
    void FileStream_::Traits::Close(std::FILE* stream)
    {
        if (stream == Invalid())
        {
            return;
        }
        if (std::fclose(stream) != 0)
        {
            throw std::system_error(errno, string::TarvlibErrorCategory(), "fclose() failed");
        }
    }

    void Close(FileStream& stream)
    {
        stream.Close();
    }
} // namespace tarvlib::raii

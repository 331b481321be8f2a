/*
 * Loads a whole file into a string. The file is opened with the caller's mode plus input. Capacity
 * is reserved from the file size, and the content is then copied through stream buffer iterators.
 * While reading, the stream throws on badbit or failbit. A guard puts the earlier exception mask
 * back however the function leaves.
 */
#include "tarvlib/file/ReadFile.h"

#include "tarvlib/base/ErrorCategory.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarvlib::filesystem
{
    namespace
    {
        // Puts a stream's exception mask back when the reading leaves, by return or by throw.
        class ExceptionMaskGuard
        {
        public:
            // The mask is set after the open succeeded, while the stream state is good, so setting
            // it does not throw at once.
            ExceptionMaskGuard(std::ios& stream, std::ios::iostate mask) : stream_(stream), saved_(stream.exceptions())
            {
                stream_.exceptions(mask);
            }
            ~ExceptionMaskGuard()
            {
                // Restoring the mask can throw when a matching state bit is already set. A
                // destructor must not throw, especially during unwinding, so the error is
                // swallowed.
                try
                {
                    stream_.exceptions(saved_);
                }
                catch (...)
                {
                }
            }
            ExceptionMaskGuard(const ExceptionMaskGuard&) = delete;
            ExceptionMaskGuard& operator=(const ExceptionMaskGuard&) = delete;

        private:
            std::ios& stream_;
            std::ios::iostate saved_;
        };
    } // namespace

    std::string ReadFile(const std::filesystem::path& path, std::ios_base::openmode mode)
    {
        // A failed open is checked by hand before the guard exists, so that errno is reported in a
        // system_error.
        std::ifstream stream(path, mode | std::ios_base::in);
        if (!stream.is_open())
        {
            throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Failed to open " + path.native());
        }
        ExceptionMaskGuard guard(stream, std::ios::badbit | std::ios::failbit);
        std::string content;
        // file_size throws a filesystem_error for a path without a size, such as a directory. The
        // value only sizes the reservation; the copy reads until end of file.
        content.reserve(static_cast<std::size_t>(std::filesystem::file_size(path)));
        content.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        return content;
    }
} // namespace tarvlib::filesystem

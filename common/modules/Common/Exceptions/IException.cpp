/*
 * Both constructors pass the message to std::runtime_error. what_with_location appends the file
 * and line only when a file was recorded.
 */
#include "Common/Exceptions/IException.h"

namespace Common::Exceptions
{
    IException::IException(const char* file, std::uint64_t line, const std::string& what) :
        std::runtime_error(what), file_(file), line_(line)
    {
    }

    // file_ stays null, so what_with_location returns what() alone.
    IException::IException(const std::string& what) : std::runtime_error(what) {}

    IException::~IException() = default;

    std::string IException::what_with_location() const
    {
        if (file_ == nullptr)
        {
            return what();
        }
        return std::string(what()) + " " + file_ + ":" + std::to_string(line_);
    }
} // namespace Common::Exceptions

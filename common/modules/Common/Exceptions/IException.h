#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Common::Exceptions
{
    // Base of the system's own exceptions: a runtime_error that also remembers where it was
    // thrown. Throw sites pass TARVEX_LOCATION; the file is the path of the source file
    // relative to the tree root, the line 0 when no location was given.
    class IException : public std::runtime_error
    {
    public:
        IException(const char* file, std::uint64_t line, const std::string& what);
        explicit IException(const std::string& what);
        ~IException() override;

        // what(), then " <file>:<line>" when a location was recorded.
        std::string what_with_location() const;

        const char* file() const noexcept { return file_; }
        std::uint64_t line() const noexcept { return line_; }

    private:
        const char* file_ = nullptr;
        std::uint64_t line_ = 0;
    };
} // namespace Common::Exceptions

#define TARVEX_LOCATION __FILE__, __LINE__

#pragma once

#include <unistd.h>

#include <utility>

namespace Common::FileSystemImpl
{
    // Owns one file descriptor and closes it on destruction.
    class OwnedFd
    {
    public:
        OwnedFd() = default;
        explicit OwnedFd(int fd) : fd_(fd) {}
        ~OwnedFd() { reset(); }
        OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        OwnedFd& operator=(OwnedFd&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                fd_ = std::exchange(other.fd_, -1);
            }
            return *this;
        }
        OwnedFd(const OwnedFd&) = delete;
        OwnedFd& operator=(const OwnedFd&) = delete;

        int get() const { return fd_; }
        bool valid() const { return fd_ >= 0; }
        // Closes now and reports close()'s result, for writers that must see a late error.
        int close() { return ::close(std::exchange(fd_, -1)); }
        void reset()
        {
            if (fd_ >= 0)
            {
                ::close(std::exchange(fd_, -1));
            }
        }

    private:
        int fd_ = -1;
    };
} // namespace Common::FileSystemImpl

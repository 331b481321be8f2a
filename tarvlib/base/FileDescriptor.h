#pragma once

#include "tarvlib/base/UniqueHandle.h"

namespace tarvlib::raii
{
    struct FileDescriptor_
    {
        struct Traits
        {
            using Type = int;
            static constexpr int Invalid() noexcept { return -1; }
            // close(); -1 is ignored. A failure throws std::system_error (errno, tarvlib
            // category) "close() failed"; the descriptor is released even then, and EINTR
            // counts as closed, as Linux frees the descriptor before reporting it.
            static void Close(int fd);
        };
    };

    // Owning holder of a file descriptor; -1 when it holds none.
    using FileDescriptor = UniqueHandle<FileDescriptor_::Traits>;

    // Closes the held descriptor now and leaves the holder at -1; throws as Traits::Close.
    void Close(FileDescriptor& fd);
} // namespace tarvlib::raii

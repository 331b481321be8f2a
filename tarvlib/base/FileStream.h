#pragma once

#include "tarvlib/base/UniqueHandle.h"

#include <cstdio>

namespace tarvlib::raii
{
    struct FileStream_
    {
        struct Traits
        {
            using Type = std::FILE*;
            static constexpr std::FILE* Invalid() noexcept { return nullptr; }
            // fclose(); null is ignored. A failure (for example the last buffered write
            // finding the disk full) throws std::system_error (errno, tarvlib category)
            // "fclose() failed"; the stream is gone even then.
            static void Close(std::FILE* stream);
        };
    };

    // Owning holder of a C stream; null when it holds none.
    using FileStream = UniqueHandle<FileStream_::Traits>;

    // Closes the held stream now and leaves the holder empty; throws as Traits::Close.
    void Close(FileStream& stream);
} // namespace tarvlib::raii

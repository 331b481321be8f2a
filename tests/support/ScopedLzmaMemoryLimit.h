#pragma once

#include "tarvlib/zip/mz/LzmaStream.h"

#include <cstdint>

namespace TestSupport
{
    // Sets the memory limit that new LZMA decoders start with, and puts the previous one back.
    class ScopedLzmaMemoryLimit
    {
    public:
        explicit ScopedLzmaMemoryLimit(std::uint64_t bytes)
            : previous_(tarvlib::zip::mz::LzmaStream::DefaultMemoryLimit())
        {
            tarvlib::zip::mz::LzmaStream::SetDefaultMemoryLimit(bytes);
        }
        ~ScopedLzmaMemoryLimit() { tarvlib::zip::mz::LzmaStream::SetDefaultMemoryLimit(previous_); }
        ScopedLzmaMemoryLimit(const ScopedLzmaMemoryLimit&) = delete;
        ScopedLzmaMemoryLimit& operator=(const ScopedLzmaMemoryLimit&) = delete;

    private:
        std::uint64_t previous_;
    };
} // namespace TestSupport

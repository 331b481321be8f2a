/*
 * Implements rapidjson's allocator calls over global operator new and delete, turning an
 * allocation failure into a logged std::bad_alloc instead of a null return.
 */
#include "tarvlib/rapidjson/ThrowingAllocator.h"

#include "tarvlib/logging/LogStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarvlib::rapidjson
{
    using tarvlib::logging::LogLevel;

    void* ThrowingAllocator::Malloc(std::size_t size)
    {
        void* block = ::operator new(size, std::nothrow);
        // A zero-byte request never throws, whatever pointer comes back.
        if (block == nullptr && size != 0)
        {
            TARVLIB_LOG(LogLevel::Alert) << "tarvlib::rapidjson::ThrowingAllocator::Malloc(" << size
                                         << "): failed to allocate";
            throw std::bad_alloc();
        }
        return block;
    }

    void* ThrowingAllocator::Realloc(void* originalPointer, std::size_t originalSize, std::size_t newSize)
    {
        // The old block is freed only after the new one exists, so a throw leaves it with its
        // owner.
        void* block = ::operator new(newSize, std::nothrow);
        if (block == nullptr && newSize != 0)
        {
            TARVLIB_LOG(LogLevel::Alert) << "tarvlib::rapidjson::ThrowingAllocator::Realloc(orig_ptr="
                                         << originalPointer << ", orig_size=" << originalSize
                                         << ", new_size=" << newSize << "): failed to reallocate";
            throw std::bad_alloc();
        }
        // Example: growing from 16 to 64 bytes copies 16, and shrinking from 64 to 16 also copies
        // 16.
        if (originalPointer != nullptr && block != nullptr)
        {
            std::memcpy(block, originalPointer, std::min(originalSize, newSize));
        }
        ::operator delete(originalPointer);
        return block;
    }

    void ThrowingAllocator::Free(void* pointer) { ::operator delete(pointer); }
} // namespace tarvlib::rapidjson

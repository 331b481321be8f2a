#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvlib::rapidjson
{
    // Base allocator for rapidjson documents and buffers that throws std::bad_alloc (after an
    // Alert log line) where rapidjson's own would hand back a null pointer. Stateless.
    class ThrowingAllocator
    {
    public:
        static const bool kNeedFree = true;

        void* Malloc(std::size_t size);
        // Always allocates anew and copies the smaller of the two sizes; on failure the old block
        // is left untouched.
        void* Realloc(void* originalPointer, std::size_t originalSize, std::size_t newSize);
        static void Free(void* pointer);

        bool operator==(const ThrowingAllocator&) const { return true; }
        bool operator!=(const ThrowingAllocator&) const { return false; }
    };
} // namespace tarvlib::rapidjson

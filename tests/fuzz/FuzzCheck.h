#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Checks inside a fuzz target: a property that does not hold aborts, so libFuzzer keeps the input
// as a crash. An exception that escapes a target does the same (std::terminate), which is how a
// target says that only the documented exception types may leave a reader.
#define FUZZ_CHECK(condition)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace FuzzSupport
{
    inline std::string_view asText(const unsigned char* data, std::size_t size)
    {
        return { reinterpret_cast<const char*>(data), size };
    }
} // namespace FuzzSupport

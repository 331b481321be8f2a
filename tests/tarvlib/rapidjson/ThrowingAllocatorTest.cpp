/*
 * Tests ThrowingAllocator, a rapidjson allocator that logs at Alert and throws std::bad_alloc when
 * memory cannot be had. The tests check that Realloc keeps data and that a failed Realloc leaves
 * the old block intact. They also check that a rapidjson document, pool allocator and writer all
 * work on top of it.
 */
#include "tarvlib/rapidjson/ThrowingAllocator.h"
#include "tests/support/TarvlibLogCapture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <limits>
#include <new>

// Under AddressSanitizer an impossible allocation must come back as null, as it does without it.
extern "C" const char* __asan_default_options()
{
    // Without this option AddressSanitizer stops the process on the huge request instead of
    // letting the allocator see null.
    return "allocator_may_return_null=1";
}

using tarvlib::logging::LogLevel;
using tarvlib::rapidjson::ThrowingAllocator;

TEST(ThrowingAllocator, ReallocKeepsTheCommonPrefix)
{
    ThrowingAllocator allocator;
    auto* block = static_cast<char*>(allocator.Malloc(100));
    for (int i = 0; i < 100; ++i)
    {
        block[i] = static_cast<char>(i);
    }
    // Shrinking to 10 and growing back to 100 keeps only the first 10 bytes defined, so only those
    // are checked.
    auto* smaller = static_cast<char*>(allocator.Realloc(block, 100, 10));
    auto* larger = static_cast<char*>(allocator.Realloc(smaller, 10, 100));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(larger[i], static_cast<char>(i));
    }
    ThrowingAllocator::Free(larger);
    // Realloc of null behaves like Malloc, and Free of null does nothing.
    void* fresh = allocator.Realloc(nullptr, 0, 16);
    EXPECT_NE(fresh, nullptr);
    ThrowingAllocator::Free(fresh);
    ThrowingAllocator::Free(nullptr);
}

TEST(ThrowingAllocator, FailureLogsAtAlertAndThrows)
{
    TestSupport::TarvlibLogCapture capture;
    ThrowingAllocator allocator;
    // More than any address space can give.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    // If this platform can really hand out that much memory, the failure path cannot be reached,
    // so the test is skipped.
    void* probe = ::operator new(huge, std::nothrow);
    if (probe != nullptr)
    {
        ::operator delete(probe);
        GTEST_SKIP() << "allocation of " << huge << " bytes succeeded";
    }
    EXPECT_THROW(allocator.Malloc(huge), std::bad_alloc);
    EXPECT_TRUE(capture.contains(LogLevel::Alert,
        "tarvlib::rapidjson::ThrowingAllocator::Malloc(" + std::to_string(huge) + "): failed to allocate"));

    void* old = allocator.Malloc(8);
    std::memcpy(old, "keepme!", 8);
    EXPECT_THROW(allocator.Realloc(old, 8, huge), std::bad_alloc);
    // A failed Realloc must leave the old block valid and unchanged.
    EXPECT_STREQ(static_cast<char*>(old), "keepme!");
    EXPECT_TRUE(capture.contains(LogLevel::Alert, ", orig_size=8, new_size=" + std::to_string(huge) + "): failed to reallocate"));
    ThrowingAllocator::Free(old);
}

TEST(ThrowingAllocator, ServesRapidjsonDocuments)
{
    using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<ThrowingAllocator>,
        ThrowingAllocator>;
    Document document;
    // The document's output must match its input exactly, member order included.
    document.Parse(R"({"name":"pkg","files":[1,2,3],"nested":{"deep":[{"x":"y"}]}})");
    ASSERT_FALSE(document.HasParseError());
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, ThrowingAllocator> buffer;
    rapidjson::Writer<decltype(buffer), rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator> writer(buffer);
    document.Accept(writer);
    EXPECT_STREQ(buffer.GetString(), R"({"name":"pkg","files":[1,2,3],"nested":{"deep":[{"x":"y"}]}})");
}

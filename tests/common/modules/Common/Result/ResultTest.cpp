/*
 * Tests Common::Result with a 64-bit integer result and a result whose value and error are both
 * strings. It checks which alternative each factory makes, how the rvalue value() hands over its
 * content, and the std::logic_error message raised when the absent alternative is read.
 */
#include "Common/Result/Result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using TimeResult = Common::Result<std::int64_t, std::string>;
using TextResult = Common::Result<std::string, std::string>;

namespace
{
    // Returns the what() text of a std::logic_error that the call throws, or "no exception" if the
    // call returns normally; any other exception type escapes and fails the test.
    std::string logicErrorOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const std::logic_error& e)
        {
            return e.what();
        }
        return "no exception";
    }
} // namespace

TEST(Result, ZeroIsASuccessAndAnEmptyTextAFailure)
{
    auto zero = TimeResult::success(0);
    EXPECT_TRUE(zero.isOk());
    EXPECT_FALSE(zero.isErr());
    EXPECT_EQ(zero.value(), 0);

    // An empty error string still makes a failure, so isErr() depends on which factory built the
    // result, not on its content.
    auto empty = TimeResult::failure("");
    EXPECT_TRUE(empty.isErr());
    EXPECT_EQ(empty.error(), "");
}

TEST(Result, SameTypesForValueAndErrorStayApart)
{
    auto ok = TextResult::success("value");
    auto err = TextResult::failure("error");
    EXPECT_TRUE(ok.isOk());
    EXPECT_TRUE(err.isErr());
    EXPECT_EQ(ok.value(), "value");
    EXPECT_EQ(err.error(), "error");
}

TEST(Result, HandingOverMovesAndCopyingKeeps)
{
    auto result = TextResult::success("kept");
    EXPECT_EQ(result.value(), "kept");
    EXPECT_EQ(result.value(), "kept");
    EXPECT_EQ(std::move(result).value(), "kept");

    // A move-only value can leave only through the rvalue value(); isOk() still reports success
    // after the pointer has been taken.
    auto owned = Common::Result<std::unique_ptr<int>, std::string>::success(std::make_unique<int>(7));
    auto pointer = std::move(owned).value();
    EXPECT_EQ(*pointer, 7);
    EXPECT_TRUE(owned.isOk());

    auto failure = TextResult::failure("once");
    EXPECT_EQ(failure.error(), "once");
    EXPECT_TRUE(failure.isErr());
    EXPECT_EQ(failure.error(), "");
}

TEST(Result, TakingTheWrongAlternativeThrowsWithPathAndLine)
{
    const std::string header = "common/modules/Common/Result/Result.h";
    auto failure = TextResult::failure("reason");
    // The expected text holds the header path and the place of each check inside Result.h, so
    // moving those checks changes these strings.
    EXPECT_EQ(logicErrorOf([&] { (void)std::move(failure).value(); }), "Assertion failed: isOk() [" + header + ":48]");
    EXPECT_EQ(logicErrorOf([&] { (void)failure.value(); }), "Assertion failed: isOk() [" + header + ":53]");
    EXPECT_EQ(failure.error(), "reason");  // nothing was moved by the failed calls

    auto success = TextResult::success("v");
    EXPECT_EQ(logicErrorOf([&] { (void)success.error(); }), "Assertion failed: isErr() [" + header + ":59]");
    EXPECT_EQ(success.value(), "v");
}

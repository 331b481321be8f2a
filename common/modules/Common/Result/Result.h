#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Common
{
    // A value or an error, fixed at construction. Taking out the alternative that is not held
    // throws std::logic_error "Assertion failed: isOk() [<this header>:<line>]" before anything
    // is moved. The line numbers in those messages are part of the text that logs and tests
    // match, so they are written out rather than taken from __LINE__.
    template <typename Value, typename Error>
    class Result
    {
    public:
        static Result success(Value value) { return Result(std::in_place_index<0>, std::move(value)); }
        static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }

        bool isOk() const noexcept { return ok_; }
        bool isErr() const noexcept { return !ok_; }

        // Hands the value over; the result keeps a moved-from value.
        Value value() &&
        {
            requireOk(48);
            return std::move(std::get<0>(content_));
        }

        // A copy of the value; the result is unchanged.
        Value value() const&
        {
            requireOk(53);
            return std::get<0>(content_);
        }

        // Hands the error over; a text error leaves an empty string behind.
        Error error()
        {
            if (!isErr()) { fail("isErr()", 59); }
            if constexpr (std::is_default_constructible_v<Error>)
            {
                return std::exchange(std::get<1>(content_), Error{});
            }
            else
            {
                return std::move(std::get<1>(content_));
            }
        }

    private:
        template <std::size_t Index, typename Content>
        Result(std::in_place_index_t<Index> index, Content&& content) :
            ok_(Index == 0), content_(index, std::forward<Content>(content))
        {
        }

        void requireOk(int line) const
        {
            if (!isOk()) { fail("isOk()", line); }
        }

        [[noreturn]] static void fail(const char* condition, int line)
        {
            throw std::logic_error(
                std::string("Assertion failed: ") + condition + " [" + __FILE__ + ":" + std::to_string(line) + "]");
        }

        bool ok_;
        std::variant<Value, Error> content_;
    };
} // namespace Common

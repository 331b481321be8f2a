/*
 * Turns errno values into readable text and supplies the error category that tarvlib's
 * std::system_error exceptions carry. FormatSystemError calls strerror_r into a local buffer, and
 * overload resolution picks the helper matching whichever strerror_r the C library declares. The
 * category's message() delegates to FormatSystemError, so exception text and direct formatting
 * agree.
 */
#include "tarvlib/base/ErrorCategory.h"

#include <cstring>

namespace tarvlib::string
{
    namespace
    {
        // strerror_r comes in two flavours; these overloads accept either result.
        [[maybe_unused]] std::string FromStrerrorResult(int result, const char* buffer, int errnum)
        {
            // XSI form: 0 means the buffer was filled; otherwise the number is shown, e.g. errnum
            // 9999 gives "Unknown error 9999".
            return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(errnum);
        }

        // GNU form: the returned pointer may point into the buffer or at static text, so the
        // result is read rather than the buffer.
        [[maybe_unused]] std::string FromStrerrorResult(const char* result, const char*, int)
        {
            return result;
        }

        class TarvlibCategory final : public std::error_category
        {
        public:
            const char* name() const noexcept override { return "tarvlib"; }

            std::string message(int condition) const override { return FormatSystemError(condition); }

            std::error_condition default_error_condition(int code) const noexcept override
            {
                return {code, std::generic_category()};
            }
        };
    } // namespace

    std::string FormatSystemError(int errnum)
    {
        char buffer[256] = {};
        return FromStrerrorResult(::strerror_r(errnum, buffer, sizeof(buffer)), buffer, errnum);
    }

    const std::error_category& TarvlibErrorCategory() noexcept
    {
        // Function-local static: built once, thread-safely, on first use; its single address is
        // what identifies the category when codes are compared.
        static const TarvlibCategory category;
        return category;
    }
} // namespace tarvlib::string

#pragma once

#include <string>
#include <system_error>

namespace tarvlib::string
{
    // Readable text of an errno value ("No such file or directory"); unknown values give
    // "Unknown error <n>".
    std::string FormatSystemError(int errnum);

    // The category of tarvlib's system errors: one object per process whose message is
    // FormatSystemError of the value. Its codes map onto std::generic_category, so that a
    // tarvlib error compares equal to the matching std::errc.
    const std::error_category& TarvlibErrorCategory() noexcept;
} // namespace tarvlib::string

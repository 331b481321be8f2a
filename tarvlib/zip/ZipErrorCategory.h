#pragma once

#include <system_error>

namespace tarvlib::zip
{
    // The error category of every zip-layer failure: codes are those of tarvlib/zip/mz/MzError.h,
    // messages read "<text> (<code>)", for example "Password error (-108)".
    class ZipErrorCategory_ : public std::error_category
    {
    public:
        ~ZipErrorCategory_() override = default;
        const char* name() const noexcept override;
        std::string message(int code) const override;
    };

    const std::error_category& ZipErrorCategory();
} // namespace tarvlib::zip

/*
 * Defines the error category for zip-layer codes: one function-local static instance is shared,
 * and each message joins the layer's text with the numeric code.
 */
#include "tarvlib/zip/ZipErrorCategory.h"

#include "tarvlib/zip/mz/MzError.h"

namespace tarvlib::zip
{
    const char* ZipErrorCategory_::name() const noexcept
    {
        return "ZipErrorCategory";
    }

    std::string ZipErrorCategory_::message(int code) const
    {
        return std::string(mz::ErrorText(code)) + " (" + std::to_string(code) + ")";
    }

    const std::error_category& ZipErrorCategory()
    {
        static const ZipErrorCategory_ category;
        return category;
    }
} // namespace tarvlib::zip

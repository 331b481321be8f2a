/*
 * Checks the tarvlib error-text helpers. FormatSystemError gives the C library's message for an
 * errno value. TarvlibErrorCategory is a single shared category named "tarvlib" whose codes
 * compare equal to the standard errc conditions. FormatExceptionDetail flattens a chain of nested
 * exceptions into one line.
 */
#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FormatExceptionDetail.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using tarvlib::string::FormatExceptionDetail;

TEST(ErrorCategory, DescribesErrnoValuesAndMatchesStandardConditions)
{
    EXPECT_EQ(tarvlib::string::FormatSystemError(ENOENT), "No such file or directory");
    // A value with no known message gets the generic "Unknown error N" text.
    EXPECT_EQ(tarvlib::string::FormatSystemError(123456), "Unknown error 123456");

    const auto& category = tarvlib::string::TarvlibErrorCategory();
    // Two calls must return the same object, because std::error_code compares categories by
    // address.
    EXPECT_EQ(&category, &tarvlib::string::TarvlibErrorCategory());
    EXPECT_STREQ(category.name(), "tarvlib");

    const std::system_error error(ENOENT, category, "Missing manifest file /x");
    EXPECT_STREQ(error.what(), "Missing manifest file /x: No such file or directory");
    // This passes only if the category maps its values to the generic condition with the same
    // number.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
}

TEST(FormatExceptionDetail, WritesOneLineWithEveryNestedException)
{
    try
    {
        try
        {
            try
            {
                throw std::system_error(EACCES, tarvlib::string::TarvlibErrorCategory(), "open");
            }
            catch (...)
            {
                std::throw_with_nested(std::runtime_error("reading\nmanifest"));
            }
        }
        catch (...)
        {
            std::throw_with_nested(std::logic_error("verify"));
        }
    }
    catch (const std::exception& e)
    {
        // The outermost exception comes first, each level is joined by "; nested: ", and the
        // newline in "reading\nmanifest" becomes a space so the result stays on one line.
        const std::string expected = "verify; nested: reading manifest; nested: open: Permission denied";
        EXPECT_EQ(FormatExceptionDetail::CharTraits<char>::ToString(e), expected);
        std::ostringstream out;
        out << "prefix: ";
        // ToStream appends to text already in the stream and writes the same line that ToString
        // returns.
        FormatExceptionDetail::CharTraits<char>::ToStream(out, e);
        EXPECT_EQ(out.str(), "prefix: " + expected);
    }
}

TEST(FormatExceptionDetail, NamesANestedExceptionOfUnknownType)
{
    try
    {
        try
        {
            // A payload that is not a std::exception has no text, so it is written as "unknown
            // exception".
            throw 42;
        }
        catch (...)
        {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ(FormatExceptionDetail::CharTraits<char>::ToString(e), "outer; nested: unknown exception");
    }
}

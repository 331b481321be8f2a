#pragma once

#include <exception>
#include <string>

namespace TestSupport
{
    // The what() text of the exception that the call throws, or "<no error>" when it returns.
    template <typename Call>
    std::string ErrorText(Call&& call)
    {
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "<no error>";
    }
} // namespace TestSupport

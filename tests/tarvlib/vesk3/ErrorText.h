#pragma once

#include <exception>
#include <string>

namespace Vesk3Test
{
    // The what() text of the exception that the call throws, or "<no error>".
    template <typename F>
    std::string ErrorText(F&& call)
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
} // namespace Vesk3Test

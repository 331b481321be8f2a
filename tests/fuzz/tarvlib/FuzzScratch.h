#pragma once

#include "tests/fuzz/FuzzFiles.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace FuzzSupport
{
    // Splits one fuzz input into two: a little-endian u32 length of the first part (cut to what
    // is there), the first part, then the rest as the second part.
    inline std::pair<std::string_view, std::string_view> SplitInput(std::string_view input)
    {
        if (input.size() < 4)
        {
            return { {}, input };
        }
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
        {
            length = (length << 8) | static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
        }
        input.remove_prefix(4);
        const std::size_t first = std::min<std::size_t>(length, input.size());
        return { input.substr(0, first), input.substr(first) };
    }
} // namespace FuzzSupport

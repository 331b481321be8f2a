#pragma once

#include "tarvlib/zlib/Zlib.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace FuzzSupport
{
    // The bytes with both container CRCs made to match what they cover: the table-of-contents
    // CRC (offset 32, over the TOC size less 12 bytes from offset 36) and the file CRC (the last
    // four bytes, over everything before them). Mutations then reach the checks behind the
    // CRCs instead of stopping at them. Inputs too short to hold the fields come back unchanged.
    inline std::string WithMatchingCrcs(std::string_view input)
    {
        std::string bytes(input);
        constexpr std::size_t tocSizeAt = 28;
        constexpr std::size_t tocCrcAt = 32;
        constexpr std::size_t coveredFrom = 36;
        if (bytes.size() < coveredFrom + 4)
        {
            return bytes;
        }
        auto load = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
            {
                value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
            }
            return value;
        };
        auto store = [&](std::size_t at, std::uint32_t value) {
            for (std::size_t i = 0; i < 4; ++i)
            {
                bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
            }
        };
        const std::uint32_t covered = load(tocSizeAt) - 12U;
        const std::string_view rest = std::string_view(bytes).substr(coveredFrom);
        store(tocCrcAt, tarvlib::vesk3::delta::zlib::Crc32(rest.substr(0, std::min<std::size_t>(covered, rest.size()))));
        store(bytes.size() - 4, tarvlib::vesk3::delta::zlib::Crc32(std::string_view(bytes).substr(0, bytes.size() - 4)));
        return bytes;
    }
} // namespace FuzzSupport

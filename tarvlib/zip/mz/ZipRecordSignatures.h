#pragma once

#include <cstdint>

namespace tarvlib::zip::mz
{
    // The four-byte signatures that open each record of a zip archive, as little-endian values.
    inline constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
    inline constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
    inline constexpr uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;
    inline constexpr uint32_t END_SIGNATURE = 0x06054B50;
    inline constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
    inline constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
} // namespace tarvlib::zip::mz

#pragma once

#include "tarvlib/tarvtainer/SectionName.h"

#include <cstdint>
#include <string>

namespace tarvlib::vesk3::delta
{
    // A section's checksum record, carried unchanged: the container never computes or checks
    // it. The length field is written as given, so it must equal bytes.size().
    struct SectionChecksum
    {
        Tag tag{};
        std::uint32_t length = 0;
        std::string bytes;
    };
} // namespace tarvlib::vesk3::delta

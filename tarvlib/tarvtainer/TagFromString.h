#pragma once

#include "tarvlib/tarvtainer/SectionName.h"

#include <cstdint>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // Up to 4 bytes as a 32-bit value, the first byte lowest ("COZL" keeps 'C' in the low
    // byte); empty gives 0. More bytes throw std::invalid_argument
    // "String exceeds maximum length 4".
    std::uint32_t TagFromString(std::string_view bytes);

    // The four bytes of such a value in file order.
    Tag TagBytes(std::uint32_t value);
} // namespace tarvlib::vesk3::delta

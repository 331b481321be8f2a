#pragma once

#include "tarvlib/tarvtainer/SectionName.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    struct SectionEntry;

    // One SECT block: the encoded bytes of a section.
    struct SectionBlock
    {
        Tag tag = SectionBlockTag;
        SectionName name{};
        std::uint32_t size = 0;
        std::string data;

        // Throws std::runtime_error "Error: encoded data is <data length>; expected <size>"
        // unless the size field matches the data.
        void CheckSize() const;

        // Replaces data with the plain bytes encoded as the entry says (deflated for "COZL",
        // then encrypted when keyed) and checks the result against the size field, which
        // holds the size the producer recorded. On failure the block keeps its old data.
        void Encode(const SectionEntry& entry, std::string_view plain);
    };
} // namespace tarvlib::vesk3::delta

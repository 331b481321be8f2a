#pragma once

#include "tarvlib/tarvtainer/SectionChecksum.h"
#include "tarvlib/tarvtainer/SectionCompression.h"
#include "tarvlib/tarvtainer/SectionKey.h"
#include "tarvlib/tarvtainer/SectionName.h"

#include <cstddef>
#include <cstdint>

namespace tarvlib::vesk3::delta
{
    // One entry of the container's section list; it describes the block at sectionIndex.
    struct SectionEntry
    {
        std::size_t sectionIndex = 0;
        SectionName name{};
        std::uint32_t encodedSize = 0;
        std::uint32_t offset = 0;
        SectionCompression compression;
        SectionKey key;
        SectionChecksum checksum;
        // Without a stored plain size this equals encodedSize.
        std::uint32_t plainSize = 0;

        // The plain size is stored only for compressed or encrypted sections.
        bool HasPlainSize() const { return compression.IsZlib() || key.IsKeyed(); }

        // Bytes the entry takes in the section list.
        std::uint64_t StoredSize() const;
    };
} // namespace tarvlib::vesk3::delta

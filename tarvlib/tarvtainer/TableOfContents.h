/*
 * The in-memory table of contents: a PLIS part list with the part count and part size, and an SLIS
 * list of entries describing the blocks in order.
 */
#pragma once

#include "tarvlib/tarvtainer/SectionEntry.h"
#include "tarvlib/tarvtainer/SectionName.h"

#include <cstdint>
#include <vector>

namespace tarvlib::vesk3::delta
{
    struct PartList
    {
        Tag tag = PartListTag;
        std::uint32_t partCount = 1;
        // Bytes of the file before the file CRC.
        std::uint32_t partSize = 0;
    };

    struct SectionList
    {
        Tag tag = SectionListTag;
        std::vector<SectionEntry> entries;
    };

    struct TableOfContents
    {
        Tag tag = TocTag;
        PartList partList;
        SectionList sectionList;
    };
} // namespace tarvlib::vesk3::delta

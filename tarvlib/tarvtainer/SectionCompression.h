#pragma once

#include "tarvlib/tarvtainer/SectionName.h"

namespace tarvlib::vesk3::delta
{
    // How a section's plain bytes are compressed: "COZL" deflates them, any other tag stores
    // them unchanged. The deflate parameters are not stored in the file; only the writer uses
    // them (a parsed entry has them all 0).
    struct SectionCompression
    {
        Tag tag{};
        int level = 0;
        int windowBits = 0;
        int memLevel = 0;
        int strategy = 0;

        bool IsZlib() const { return tag == ZlibCompressionTag; }
    };
} // namespace tarvlib::vesk3::delta

#pragma once

#include "tarvlib/tarvtainer/SectionBlock.h"
#include "tarvlib/tarvtainer/SectionEntry.h"

#include <string>

namespace tarvlib::vesk3::delta
{
    // The plain bytes of a section: decrypted with the entry's key when keyed, then inflated
    // for "COZL", never past the entry's plain size (a longer stream is refused).
    std::string DecodeSection(const SectionBlock& block, const SectionEntry& entry);
} // namespace tarvlib::vesk3::delta

/*
 * Builds a section's stored 8-byte name from text, copying at most 8 bytes into a zero-filled
 * array.
 */
#include "tarvlib/tarvtainer/SectionName.h"

#include <algorithm>

namespace tarvlib::vesk3::delta
{
    SectionName MakeSectionName(std::string_view text)
    {
        SectionName name{};
        std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
        return name;
    }
} // namespace tarvlib::vesk3::delta

#include "tarvlib/tarvtainer/SectionEntry.h"

namespace tarvlib::vesk3::delta
{
    namespace
    {
        // name, encoded size, offset, compression tag, encryption tag, key length,
        // checksum tag and checksum length.
        constexpr std::uint64_t fixedEntryBytes = 36;
    } // namespace

    std::uint64_t SectionEntry::StoredSize() const
    {
        return fixedEntryBytes + key.wrappedKey.size() + checksum.bytes.size() + (HasPlainSize() ? 4 : 0);
    }
} // namespace tarvlib::vesk3::delta

/*
 * Reads and closes an entry through the owning archive reader; requests above the largest int32
 * are clamped, e.g. 0xFFFFFFFF asks for 2147483647 bytes.
 */
#include "tarvlib/zip/ZipEntry.h"

#include "tarvlib/zip/mz/ZipArchiveReader.h"

#include <algorithm>
#include <limits>

namespace tarvlib::zip
{
    int32_t ZipEntry::Read(void* buffer, uint32_t size)
    {
        const auto wanted = static_cast<int32_t>(std::min<uint32_t>(size, std::numeric_limits<int32_t>::max()));
        return zip_->EntryRead(buffer, wanted);
    }

    void ZipEntry::Close()
    {
        zip_->EntryReadClose();
    }
} // namespace tarvlib::zip

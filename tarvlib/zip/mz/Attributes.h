#pragma once

#include <cstdint>

// File-type tests on an entry's external attributes, read according to the host system in the
// high byte of its version-made-by field: POSIX mode bits in the upper 16 bits for Unix and
// macOS hosts (or, when those are 0, the DOS bits), DOS/Windows attribute bits otherwise.
// Each returns MZ_OK when the entry is of that type and MZ_EXIST_ERROR when not.
namespace tarvlib::zip::mz
{
    int32_t mz_zip_attrib_is_dir(uint32_t attrib, int32_t version_madeby);
    int32_t mz_zip_attrib_is_symlink(uint32_t attrib, int32_t version_madeby);

    // The POSIX mode that the attributes stand for (file type and permission bits).
    uint32_t PosixModeOf(uint32_t attrib, int32_t version_madeby);
} // namespace tarvlib::zip::mz

/*
 * Derives a POSIX mode from a zip entry's external attributes and tests its file-type bits, so
 * DOS-made and Unix-made entries are judged by the same mode.
 */
#include "tarvlib/zip/mz/Attributes.h"

#include "tarvlib/zip/mz/MzError.h"

namespace tarvlib::zip::mz
{
    namespace
    {
        constexpr uint8_t HOST_UNIX = 3;
        constexpr uint8_t HOST_OSX = 19;

        constexpr uint32_t DOS_READONLY = 0x01;
        constexpr uint32_t DOS_DIRECTORY = 0x10;
        constexpr uint32_t DOS_REPARSE_POINT = 0x400;

        constexpr uint32_t TYPE_MASK = 0170000;
        constexpr uint32_t TYPE_DIRECTORY = 0040000;
        constexpr uint32_t TYPE_REGULAR = 0100000;
        constexpr uint32_t TYPE_SYMLINK = 0120000;

        // A reparse point counts as a symlink. Otherwise the read-only bit picks 0444 or 0666, and
        // directories also get 0111; for example, 0x10 gives 040777.
        uint32_t PosixFromDos(uint32_t dos)
        {
            if ((dos & DOS_REPARSE_POINT) != 0)
            {
                return TYPE_SYMLINK | 0777;
            }
            const uint32_t permissions = (dos & DOS_READONLY) != 0 ? 0444 : 0666;
            return (dos & DOS_DIRECTORY) != 0 ? TYPE_DIRECTORY | permissions | 0111 : TYPE_REGULAR | permissions;
        }
    } // namespace

    uint32_t PosixModeOf(uint32_t attrib, int32_t version_madeby)
    {
        // Example: version_madeby 0x031E has host 3, so attributes 0x41ED0000 yield mode 040755, a
        // directory.
        const auto host = static_cast<uint8_t>(version_madeby >> 8);
        if ((host == HOST_UNIX || host == HOST_OSX) && (attrib >> 16) != 0)
        {
            return attrib >> 16;
        }
        return PosixFromDos(attrib & 0xFFFF);
    }

    int32_t mz_zip_attrib_is_dir(uint32_t attrib, int32_t version_madeby)
    {
        return (PosixModeOf(attrib, version_madeby) & TYPE_MASK) == TYPE_DIRECTORY ? MZ_OK : MZ_EXIST_ERROR;
    }

    int32_t mz_zip_attrib_is_symlink(uint32_t attrib, int32_t version_madeby)
    {
        return (PosixModeOf(attrib, version_madeby) & TYPE_MASK) == TYPE_SYMLINK ? MZ_OK : MZ_EXIST_ERROR;
    }
} // namespace tarvlib::zip::mz

#pragma once

#include "tarvlib/zip/mz/ZipFileInfo.h"

#include <cstdint>

namespace tarvlib::zip
{
    namespace mz
    {
        class ZipArchiveReader;
    }

    // One open entry of a ZipReader. Not closed by its destructor: callers close it with a
    // scope guard. Non-raw reads check size, CRC and AES authentication code at the end.
    class ZipEntry
    {
    public:
        ZipEntry(mz::ZipArchiveReader* zip, const mz_zip_file& info, bool raw) : zip_(zip), info_(info), raw_(raw) {}

        // Bytes read, 0 at the end, or a negative zip-layer code.
        int32_t Read(void* buffer, uint32_t size);
        // Closes the entry; a failure at close is not reported.
        void Close();
        mz_zip_file Info() const { return info_; }
        bool Raw() const { return raw_; }

    private:
        mz::ZipArchiveReader* zip_;
        mz_zip_file info_;
        bool raw_;
    };
} // namespace tarvlib::zip

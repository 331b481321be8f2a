#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

namespace tarvlib::zip::mz
{
    // Pass-through layer: bytes go to and come from the base unchanged, counted, and reads stop
    // at the input bound (MZ_STREAM_PROP_TOTAL_IN_MAX). Stands in for "no encryption" and
    // "stored" in a layer stack, and bounds a raw entry's bytes inside an archive.
    class RawStream : public StreamBase
    {
    public:
        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return open_ ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int32_t Close() override;

    private:
        bool open_ = false;
    };
} // namespace tarvlib::zip::mz

/*
 * Passes bytes between the caller and the base unchanged and adds each moved count to both totals,
 * so a stack can treat it like any other layer. Reads ask StreamBase for the bound first.
 */
#include "tarvlib/zip/mz/RawStream.h"

namespace tarvlib::zip::mz
{
    // Open needs the base already open. Path and mode are ignored, and the totals restart at zero.
    int32_t RawStream::Open(const char* /*path*/, int32_t /*mode*/)
    {
        if (base_ == nullptr || base_->IsOpen() != MZ_OK)
        {
            return MZ_OPEN_ERROR;
        }
        totalIn_ = 0;
        totalOut_ = 0;
        open_ = true;
        return MZ_OK;
    }

    int32_t RawStream::Read(void* buffer, int32_t size)
    {
        if (!open_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        // Once the input bound is reached this returns 0 without touching the base, and callers
        // take that as the end of the data.
        const int32_t wanted = BoundedReadSize(size);
        if (wanted == 0)
        {
            return 0;
        }
        const int32_t got = base_->Read(buffer, wanted);
        if (got > 0)
        {
            totalIn_ += got;
            totalOut_ += got;
        }
        return got;
    }

    int32_t RawStream::Write(const void* buffer, int32_t size)
    {
        if (!open_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        const int32_t put = base_->Write(buffer, size);
        if (put > 0)
        {
            totalIn_ += put;
            totalOut_ += put;
        }
        return put;
    }

    int32_t RawStream::Close()
    {
        open_ = false;
        return MZ_OK;
    }
} // namespace tarvlib::zip::mz

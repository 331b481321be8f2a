/*
 * Supplies the default behaviour of layered streams: position calls forwarded to the base, the
 * four totals as properties, and two helpers that keep the input bound and the output total right.
 * Only the two maximums can be set here; the running totals change only through the layers' own
 * reads and writes.
 */
#include "tarvlib/zip/mz/StreamBase.h"

#include "tarvlib/zip/mz/StreamIo.h"

#include <algorithm>

namespace tarvlib::zip::mz
{
    // Without a base, the error code itself is returned as the position.
    int64_t StreamBase::Tell()
    {
        return base_ != nullptr ? base_->Tell() : MZ_TELL_ERROR;
    }

    int32_t StreamBase::Seek(int64_t offset, int32_t origin)
    {
        return base_ != nullptr ? base_->Seek(offset, origin) : MZ_SEEK_ERROR;
    }

    int32_t StreamBase::GetProp(int32_t prop, int64_t& value) const
    {
        switch (prop)
        {
        case MZ_STREAM_PROP_TOTAL_IN: value = totalIn_; return MZ_OK;
        case MZ_STREAM_PROP_TOTAL_IN_MAX: value = totalInMax_; return MZ_OK;
        case MZ_STREAM_PROP_TOTAL_OUT: value = totalOut_; return MZ_OK;
        case MZ_STREAM_PROP_TOTAL_OUT_MAX: value = totalOutMax_; return MZ_OK;
        default: return MZ_EXIST_ERROR;
        }
    }

    int32_t StreamBase::SetProp(int32_t prop, int64_t value)
    {
        switch (prop)
        {
        case MZ_STREAM_PROP_TOTAL_IN_MAX: totalInMax_ = value; return MZ_OK;
        case MZ_STREAM_PROP_TOTAL_OUT_MAX: totalOutMax_ = value; return MZ_OK;
        default: return MZ_EXIST_ERROR;
        }
    }

    int32_t StreamBase::BoundedReadSize(int32_t wanted) const
    {
        if (totalInMax_ < 0)
        {
            return wanted;
        }
        // Example: a bound of 100 with 90 read and 50 wanted gives 10. Once 100 or more are read
        // it gives 0.
        return static_cast<int32_t>(std::clamp<int64_t>(totalInMax_ - totalIn_, 0, wanted));
    }

    int32_t StreamBase::WriteToBase(const void* data, std::size_t size)
    {
        if (size > 0)
        {
            // Nothing is counted on failure, so totalOut_ only includes writes the base took in
            // full.
            if (WriteExact(*base_, data, static_cast<int32_t>(size)) != MZ_OK)
            {
                return MZ_WRITE_ERROR;
            }
            totalOut_ += static_cast<int64_t>(size);
        }
        return MZ_OK;
    }
} // namespace tarvlib::zip::mz

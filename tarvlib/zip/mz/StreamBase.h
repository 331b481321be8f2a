#pragma once

#include "tarvlib/zip/mz/IStream.h"
#include "tarvlib/zip/mz/MzError.h"

namespace tarvlib::zip::mz
{
    // What most layers share: the borrowed base, the error slot, the totals and the input bound.
    // Tell and Seek pass through to the base; properties cover the four totals.
    class StreamBase : public IStream
    {
    public:
        int64_t Tell() override;
        int32_t Seek(int64_t offset, int32_t origin) override;
        int32_t Error() const override { return error_; }
        int32_t GetProp(int32_t prop, int64_t& value) const override;
        int32_t SetProp(int32_t prop, int64_t value) override;
        void SetBase(IStream* base) override { base_ = base; }

    protected:
        // Bytes that may still be read from the base without passing the input bound.
        int32_t BoundedReadSize(int32_t wanted) const;
        // Writes a compressor's pending output to the base and counts it; MZ_WRITE_ERROR if short.
        int32_t WriteToBase(const void* data, std::size_t size);

        IStream* base_ = nullptr;
        int32_t error_ = MZ_OK;
        int64_t totalIn_ = 0;
        int64_t totalInMax_ = -1; // -1: unbounded
        int64_t totalOut_ = 0;
        int64_t totalOutMax_ = -1;
    };
} // namespace tarvlib::zip::mz
